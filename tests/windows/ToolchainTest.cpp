// Checks of the Windows cross toolchain itself: the posix thread model gives
// working std::thread and std::mutex, and 32-bit code does its double
// arithmetic in SSE2 registers, so the flush-to-zero mode set around audio
// blocks also catches denormal doubles (x87 arithmetic would ignore it).
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(Toolchain, ThreadsAndMutexesWork) {
  std::mutex m;
  long total = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<std::mutex> guard(m);
        ++total;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(total, 40000);
}

TEST(Toolchain, FlushToZeroAppliesToDoubles) {
  volatile double tiny = std::numeric_limits<double>::min();  // smallest normal
  volatile double half = 0.5;
  const unsigned saved = _mm_getcsr();

  _mm_setcsr(saved & ~0x8040u);  // FTZ and DAZ off
  const double denormal = tiny * half;
  _mm_setcsr(saved | 0x8040u);  // FTZ and DAZ on
  const double flushed = tiny * half;
  _mm_setcsr(saved);

  EXPECT_GT(denormal, 0.0);
  EXPECT_EQ(flushed, 0.0);
}

}  // namespace
