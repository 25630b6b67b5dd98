/*
 * Keeps paths in static slots that a signal handler can walk without allocating or locking. Normal
 * code changes them under a mutex, while the handler looks at the atomic flags alone, because the
 * thread it interrupts may hold that mutex.
 */
#include "cli/TempRegistry.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

namespace OruCli::TempRegistry {

namespace {

constexpr int kSlots = 256;

struct Slot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};

Slot slots[kSlots];
Slot madeFolder;
std::mutex slotsLock;

void OnSignal(int sig) {
  for (Slot& s : slots)
    if (s.used.load()) ::unlink(s.path);
  // rmdir leaves a folder that holds anything.
  if (madeFolder.used.load()) ::rmdir(madeFolder.path);
  ::_exit(128 + sig);
}

}  // namespace

void Add(const std::string& path) {
  // A path that is too long, or one arriving when all 256 slots are taken, is not registered and
  // outlives an interrupt.
  if (path.size() >= PATH_MAX) return;
  std::lock_guard<std::mutex> guard(slotsLock);
  for (Slot& s : slots) {
    if (!s.used.load()) {
      std::memcpy(s.path, path.c_str(), path.size() + 1);
      // Raised after the copy, so the handler skips a slot whose path is still being written.
      s.used.store(true);
      return;
    }
  }
}

void Remove(const std::string& path) {
  std::lock_guard<std::mutex> guard(slotsLock);
  for (Slot& s : slots) {
    if (s.used.load() && path == s.path) {
      s.used.store(false);
      return;
    }
  }
}

void SetMadeFolder(const std::string& path) {
  std::lock_guard<std::mutex> guard(slotsLock);
  madeFolder.used.store(false);
  if (path.empty() || path.size() >= PATH_MAX) return;
  std::memcpy(madeFolder.path, path.c_str(), path.size() + 1);
  madeFolder.used.store(true);
}

void InstallSignalCleanup() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace OruCli::TempRegistry
