// A recursive mutual-exclusion lock and its scoped guard. The thread that holds
// the lock may take it again; every acquisition is released by the guard on
// every path out of the locked section, exceptions included. Windows builds use
// a critical section (no dependency on a threads runtime in the module); other
// builds use std::recursive_mutex.
#pragma once

#ifndef _WIN32
#include <mutex>
#endif

class RecursiveLock {
public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  // [any thread] blocks until this thread holds the lock.
  void Lock() noexcept;
  // [any thread] takes the lock if no other thread holds it; never blocks.
  bool TryLock() noexcept;
  // [any thread, the one holding it]
  void Unlock() noexcept;

private:
#ifdef _WIN32
  // Opaque room for a CRITICAL_SECTION, so this header needs no <windows.h>;
  // the source file checks that it fits.
  alignas(void*) unsigned char storage[64];
#else
  std::recursive_mutex mutex;
#endif
};

class ScopedLock {
public:
  explicit ScopedLock(RecursiveLock& l) noexcept : lock(l) { lock.Lock(); }
  ~ScopedLock() { lock.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

private:
  RecursiveLock& lock;
};
