// Attack-release smoother: a one-pole filter whose factor depends on direction. While the
// input is at or above the previous output the attack factor applies, below it the release
// factor:  y[k] = (1 - f) * x[k] + f * y[k-1].  In the expander it smooths the gain, so attack
// sets how fast the gain opens and release how fast it closes. Channels are independent.
#pragma once

#include "dsp/TypedBaseFilter.h"

namespace Oru {

class AttackReleaseFilter : public TypedBaseFilter<double> {
public:
  explicit AttackReleaseFilter(int32_t channelCount);

  // Factors must be > 0, otherwise std::out_of_range and the factor is kept. Values of 1 and
  // above freeze or diverge; callers pass exp(-1 / (time * rate)). [main thread; no allocation]
  void SetAttack(double k);
  void SetRelease(double k);
  double GetAttack() const { return attackFactor; }
  double GetRelease() const { return releaseFactor; }

  bool ComputesRanges() const override { return true; }

protected:
  void ComputeBlock(int64_t size) override { ComputeRange(0, size); }
  void ComputeRange(int64_t begin, int64_t end) override;

  double attackFactor = 1.0;
  double releaseFactor = 1.0;
};

}  // namespace Oru
