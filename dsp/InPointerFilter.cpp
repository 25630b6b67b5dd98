#include "dsp/InPointerFilter.h"

#include "dsp/PointerLayout.h"
#include "dsp/SampleTools.h"

#include <algorithm>

namespace Oru {

InPointerFilter::InPointerFilter(const double* array, int32_t firstCount, int64_t secondCount,
                                 bool interleaved_)
    : TypedBaseFilter<double>(0, PointerLayout::Channels(firstCount, secondCount, interleaved_)),
      buffer(array),
      bufferLength(PointerLayout::Length(firstCount, secondCount, interleaved_)),
      channelCount(PointerLayout::Channels(firstCount, secondCount, interleaved_)),
      interleaved(interleaved_) {}

void InPointerFilter::SetPointer(const double* array, int64_t length) {
  buffer = array;
  bufferLength = length;
  position = 0;
}

void InPointerFilter::ComputeBlock(int64_t size) {
  const int64_t n = PointerLayout::Available(buffer, bufferLength, position, size);
  if (!interleaved && n == size && size > 0 && outputHistory == 0) {
    // The whole block lies in the caller's array: downstream filters read it there, with no
    // copy. They only read their inputs, so the array stays untouched.
    for (int32_t c = 0; c < outputPortCount; ++c)
      outputBlock[static_cast<size_t>(c)] =
          const_cast<double*>(buffer + static_cast<int64_t>(c) * bufferLength + position);
    position += size;
    return;
  }
  // Otherwise the block is built in the port's own storage.
  for (int32_t c = 0; c < outputPortCount; ++c)
    outputBlock[static_cast<size_t>(c)] = outputStore[static_cast<size_t>(c)].get() + outputHistory;
  if (!interleaved) {
    // With nothing left to copy no pointer into (or past) the array is formed.
    for (int32_t c = 0; n > 0 && c < outputPortCount; ++c) {
      const double* from = buffer + static_cast<int64_t>(c) * bufferLength + position;
      CopySamples(from, outputBlock[static_cast<size_t>(c)], n);
    }
  } else {
    for (int64_t k = 0; k < n; ++k) {
      const double* frame = buffer + (position + k) * channelCount;
      for (int32_t c = 0; c < outputPortCount; ++c) outputBlock[static_cast<size_t>(c)][k] = frame[c];
    }
  }
  for (int32_t c = 0; c < outputPortCount; ++c)
    std::fill(outputBlock[static_cast<size_t>(c)] + n, outputBlock[static_cast<size_t>(c)] + size, 0.0);
  position += size;
}

}  // namespace Oru
