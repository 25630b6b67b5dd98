#include "dsp/AttackReleaseFilter.h"

#include <stdexcept>

namespace Oru {

AttackReleaseFilter::AttackReleaseFilter(int32_t channelCount)
    : TypedBaseFilter<double>(channelCount, channelCount) {
  outputHistory = 1;
}

void AttackReleaseFilter::SetAttack(double k) {
  if (!(k > 0.0)) throw std::out_of_range("Attack factor must be strictly positive value");
  attackFactor = k;
}

void AttackReleaseFilter::SetRelease(double k) {
  if (!(k > 0.0)) throw std::out_of_range("Release factor must be strictly positive value");
  releaseFactor = k;
}

void AttackReleaseFilter::ComputeRange(int64_t begin, int64_t end) {
  // Locals: the output arrays could alias the factors as far as the compiler knows.
  const double attack = attackFactor;
  const double release = releaseFactor;
  const double attackWeight = 1.0 - attack;
  const double releaseWeight = 1.0 - release;
  for (int32_t c = 0; c < inputPortCount; ++c) {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    double p = y[begin - 1];
    // Two branches rather than a selected factor: the direction rarely changes, and a
    // predicted branch keeps the comparison out of the sample-to-sample dependency.
    for (int64_t k = begin; k < end; ++k) {
      const double v = x[k];
      if (p > v)
        p = (releaseWeight * v) + (release * p);
      else
        p = (attackWeight * v) + (attack * p);
      y[k] = p;
    }
  }
}

}  // namespace Oru
