// Sink end of a filter graph: writes each block into a caller's array of doubles, planar (one
// run per channel) or interleaved (the channels of a frame adjacent). Samples beyond the end
// of the array are dropped. The array is never owned and must outlive the block that fills it.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <cstdint>

namespace Oru {

class OutPointerFilter : public TypedBaseFilter<double> {
public:
  // Planar: (array, channels, samples per channel, false).
  // Interleaved: (array, frames, channels, true).
  OutPointerFilter(double* array, int32_t firstCount, int64_t secondCount, bool interleaved);

  // Restarts writing at element 0 of array; length counts samples per channel, or frames.
  // [audio thread; no allocation]
  void SetPointer(double* array, int64_t length);

  int64_t GetPosition() const { return position; }

protected:
  void ComputeBlock(int64_t size) override;

  int64_t position = 0;
  double* buffer;
  int64_t bufferLength;
  int32_t channelCount;
  bool interleaved;
};

}  // namespace Oru
