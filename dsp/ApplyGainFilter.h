// Gain multiplier: for channel c, input 2c is the gain, input 2c + 1 the signal, and output c
// their product; a signal sample that is NaN or infinite gives 0. The one output history
// sample lets a downstream filter that needs the previous sample read this storage in place.
#pragma once

#include "dsp/TypedBaseFilter.h"

namespace Oru {

class ApplyGainFilter : public TypedBaseFilter<double> {
public:
  explicit ApplyGainFilter(int32_t channelCount);

  bool ComputesRanges() const override { return true; }

protected:
  void ComputeBlock(int64_t size) override { ComputeRange(0, size); }
  void ComputeRange(int64_t begin, int64_t end) override;
};

}  // namespace Oru
