#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/framework/TestPlugin.h"

namespace {

// Shared by the hook below: how many threads are inside a locked section, and a
// counter bumped with a deliberate read-yield-write that loses updates without exclusion.
std::atomic<int> inside{0};
std::atomic<bool> overlapped{false};
long bumps = 0;

void GuardedBump(int32_t) {
  if (inside.fetch_add(1) != 0) overlapped = true;
  long seen = bumps;
  std::this_thread::yield();
  bumps = seen + 1;
  inside.fetch_sub(1);
}

TEST(PlugLock, HooksRetakeTheLockInsideLockedOperationsAndThreadsExcludeEachOther) {
  constexpr int rounds = 2000;
  TestPlugin plug(4, "1-1", 0);
  for (int i = 0; i < 4; ++i) plug.ParamAt(i)->SetupContinuous("p", 0.0, 0.0, 1.0, 0.01, "");
  plug.onParamChanged = GuardedBump;
  plug.onReport = GuardedBump;  // runs under SetParamFromEditor's own hold only
  StateChunk chunk;
  ASSERT_TRUE(plug.WriteState(chunk));

  // UnserializeParams holds the lock while ParamChanged takes it again; the
  // editor path does the same through SetParamFromEditor.
  std::thread reader([&] {
    for (int i = 0; i < rounds; ++i) plug.ReadState(chunk, 0);
  });
  std::thread editor([&] {
    for (int i = 0; i < rounds; ++i) plug.SetParamFromEditor(i % 4, 0.5);
  });
  reader.join();
  editor.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(bumps, rounds * 4L + rounds * 2L);
}

TEST(PlugLock, IsHeldAcrossNestingAndReleasedOnEveryPathOut) {
  TestPlugin plug(2, "1-1", 0);
  RecursiveLock& lock = plug.Lock();
  auto otherThreadGetsIt = [&] {
    bool got = false;
    std::thread t([&] {
      got = lock.TryLock();
      if (got) lock.Unlock();
    });
    t.join();
    return got;
  };
  {
    ScopedLock outer(lock);
    {
      ScopedLock inner(lock);
      EXPECT_FALSE(otherThreadGetsIt());
    }
    EXPECT_FALSE(otherThreadGetsIt()) << "the outer hold remains after the inner release";
  }
  EXPECT_TRUE(otherThreadGetsIt());

  // A hook that throws while the lock is held twice still leaves it free.
  plug.onParamChanged = [](int32_t) { throw std::runtime_error("refused"); };
  StateChunk chunk;
  plug.WriteState(chunk);
  EXPECT_EQ(plug.ReadState(chunk, 0), 16);
  EXPECT_TRUE(otherThreadGetsIt());
}

}  // namespace
