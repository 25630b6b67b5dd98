// Power follower: each output is a one-pole smoothing of the squared input,
//   y[k] = (1 - memory) * x[k]^2 + memory * y[k-1],
// so memory 0 gives the instantaneous power. Channels are independent. A sample whose power
// is not finite (NaN, infinity, or a square that overflows) counts as full scale (x = 1), so
// the history never holds anything but a finite value.
#pragma once

#include "dsp/TypedBaseFilter.h"

namespace Oru {

class PowerFilter : public TypedBaseFilter<double> {
public:
  explicit PowerFilter(int32_t channelCount);

  // 0 <= m < 1, otherwise std::out_of_range and memory is kept. [main thread; no allocation]
  void SetMemory(double m);
  double GetMemory() const { return memory; }

  bool ComputesRanges() const override { return true; }

protected:
  void ComputeBlock(int64_t size) override { ComputeRange(0, size); }
  void ComputeRange(int64_t begin, int64_t end) override;

  double memory = 0.0;
};

}  // namespace Oru
