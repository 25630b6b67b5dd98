// Flush-to-zero and denormals-are-zero for the length of a scope, with the
// caller's floating-point mode restored on exit. A release tail decaying into
// silence otherwise produces denormal numbers that cost many times the CPU of
// normal ones. On targets without SSE control the guard does nothing.
#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define ORU_HAVE_MXCSR 1
#endif

class DenormalGuard {
public:
  // [any thread; no allocation]
  DenormalGuard() noexcept {
#ifdef ORU_HAVE_MXCSR
    saved = _mm_getcsr();
    _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero);
#endif
  }
  ~DenormalGuard() {
#ifdef ORU_HAVE_MXCSR
    _mm_setcsr(saved);
#endif
  }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
#ifdef ORU_HAVE_MXCSR
  static constexpr unsigned int kFlushToZero = 0x8000;
  static constexpr unsigned int kDenormalsAreZero = 0x0040;
  unsigned int saved = 0;
#endif
};
