// Helpers shared by the pointer source and sink: how many samples of a block the caller's
// array still holds, and the channel count of the two construction layouts.
#pragma once

#include <cstdint>

namespace Oru {
namespace PointerLayout {

// Samples of a size-sample block that lie inside an array of length from position on; a
// missing array holds none.
inline int64_t Available(const void* buffer, int64_t bufferLength, int64_t position, int64_t size) {
  if (buffer == nullptr) return 0;
  const int64_t remaining = bufferLength - position;
  if (remaining <= 0 || size <= 0) return 0;
  return size < remaining ? size : remaining;
}

inline int32_t Channels(int32_t firstCount, int64_t secondCount, bool interleaved) {
  return interleaved ? static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(secondCount)))
                     : firstCount;
}

inline int64_t Length(int32_t firstCount, int64_t secondCount, bool interleaved) {
  return interleaved ? static_cast<int64_t>(firstCount) : secondCount;
}

}  // namespace PointerLayout
}  // namespace Oru
