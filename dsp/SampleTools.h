// Sample helpers of the filters.
//
// What the key path accepts as audio: a sample that is not finite, or whose magnitude is beyond
// sampleLimit (+80 dBFS, where no real signal lives), is garbage for the recursive filters:
// they pass it on for that sample but never let it into their state, so one bad sample cannot
// ring on for seconds or turn every later output into NaN.
//
// CopySamples: a block copy in fixed 64-byte pieces. A host's buffers and ours may lie a few
// bytes apart modulo 4096; there the C library's large-copy path (rep movsb) runs up to twenty
// times slower on current x86 processors, while fixed-size pieces compile to plain vector moves.
#pragma once

#include <cstdint>
#include <cstring>

namespace Oru {

constexpr double sampleLimit = 1e4;

// False for NaN too, since every comparison with NaN is false.
inline bool IsUsableSample(double x) { return x <= sampleLimit && x >= -sampleLimit; }

// True when every sample of the block is usable; lets a filter run its plain loop. [no allocation]
inline bool AllUsable(const double* x, int64_t count) {
  bool usable = true;
  for (int64_t k = 0; k < count; ++k) usable &= IsUsableSample(x[k]);
  return usable;
}

// from and to must not overlap. [no allocation]
inline void CopySamples(const double* from, double* to, int64_t count) {
  int64_t k = 0;
  for (; k + 8 <= count; k += 8) std::memcpy(to + k, from + k, 8 * sizeof(double));
  for (; k < count; ++k) to[k] = from[k];
}

}  // namespace Oru
