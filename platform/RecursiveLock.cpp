#include "platform/RecursiveLock.h"

#ifdef _WIN32
#include <windows.h>

static_assert(sizeof(CRITICAL_SECTION) <= 64, "critical section does not fit its storage");
static_assert(alignof(CRITICAL_SECTION) <= alignof(void*), "critical section alignment");

static CRITICAL_SECTION* Section(unsigned char* storage) {
  return reinterpret_cast<CRITICAL_SECTION*>(storage);
}

RecursiveLock::RecursiveLock() : storage{} { InitializeCriticalSection(Section(storage)); }
RecursiveLock::~RecursiveLock() { DeleteCriticalSection(Section(storage)); }
void RecursiveLock::Lock() noexcept { EnterCriticalSection(Section(storage)); }
bool RecursiveLock::TryLock() noexcept { return TryEnterCriticalSection(Section(storage)) != 0; }
void RecursiveLock::Unlock() noexcept { LeaveCriticalSection(Section(storage)); }

#else

RecursiveLock::RecursiveLock() = default;
RecursiveLock::~RecursiveLock() = default;
// lock() only throws for resource exhaustion or deadlock detection, neither of
// which a recursive mutex held by its owner can meet in practice.
void RecursiveLock::Lock() noexcept { mutex.lock(); }
bool RecursiveLock::TryLock() noexcept { return mutex.try_lock(); }
void RecursiveLock::Unlock() noexcept { mutex.unlock(); }

#endif
