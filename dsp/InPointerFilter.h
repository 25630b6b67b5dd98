// Source end of a filter graph: reads each block from a caller's array of doubles, planar (one
// run per channel) or interleaved (the channels of a frame adjacent). Past the end of the
// array it supplies zeros. The array is never owned and must outlive the block that reads it.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <cstdint>

namespace Oru {

class InPointerFilter : public TypedBaseFilter<double> {
public:
  // Planar: (array, channels, samples per channel, false).
  // Interleaved: (array, frames, channels, true).
  InPointerFilter(const double* array, int32_t firstCount, int64_t secondCount, bool interleaved);

  // Restarts reading at element 0 of array; length counts samples per channel, or frames.
  // [audio thread; no allocation]
  void SetPointer(const double* array, int64_t length);

  int64_t GetPosition() const { return position; }

protected:
  void ComputeBlock(int64_t size) override;

  int64_t position = 0;
  const double* buffer;
  int64_t bufferLength;
  int32_t channelCount;
  bool interleaved;
};

}  // namespace Oru
