/*
 * Copies the input ports into the caller's array and remembers how far it has got. Each block asks
 * PointerLayout how many samples still fit, writes only those in the chosen layout, and moves the
 * position on.
 */
#include "dsp/OutPointerFilter.h"

#include "dsp/PointerLayout.h"
#include "dsp/SampleTools.h"

namespace Oru {

OutPointerFilter::OutPointerFilter(double* array, int32_t firstCount, int64_t secondCount, bool interleaved_)
    : TypedBaseFilter<double>(PointerLayout::Channels(firstCount, secondCount, interleaved_), 0),
      buffer(array),
      bufferLength(PointerLayout::Length(firstCount, secondCount, interleaved_)),
      channelCount(PointerLayout::Channels(firstCount, secondCount, interleaved_)),
      interleaved(interleaved_) {}

void OutPointerFilter::SetPointer(double* array, int64_t length) {
  buffer = array;
  // In planar layout the length is also the distance between channel runs; channel count and
  // layout stay as constructed.
  bufferLength = length;
  position = 0;
}

void OutPointerFilter::ComputeBlock(int64_t size) {
  const int64_t n = PointerLayout::Available(buffer, bufferLength, position, size);
  if (!interleaved) {
    // With nothing left to copy no pointer into (or past) the array is formed.
    for (int32_t c = 0; n > 0 && c < inputPortCount; ++c) {
      const double* from = inputBlock[static_cast<size_t>(c)];
      CopySamples(from, buffer + static_cast<int64_t>(c) * bufferLength + position, n);
    }
  } else {
    for (int64_t k = 0; k < n; ++k) {
      double* frame = buffer + (position + k) * channelCount;
      for (int32_t c = 0; c < inputPortCount; ++c) frame[c] = inputBlock[static_cast<size_t>(c)][k];
    }
  }
  // Advances by the full block even when samples were dropped: from 96 of 100, a block of 8 writes
  // 4 and leaves 104, so later blocks write nothing.
  position += size;
}

}  // namespace Oru
