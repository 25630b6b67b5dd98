#include "dsp/PowerFilter.h"

#include <cfloat>
#include <stdexcept>

namespace Oru {

PowerFilter::PowerFilter(int32_t channelCount) : TypedBaseFilter<double>(channelCount, channelCount) {
  outputHistory = 1;
}

void PowerFilter::SetMemory(double m) {
  // Written so that NaN is refused too.
  if (!(m >= 0.0 && m < 1.0))
    throw std::out_of_range(
        "Memory factor must be a positive value less than 1 (so that it doesn't diverge)");
  memory = m;
}

void PowerFilter::ComputeRange(int64_t begin, int64_t end) {
  const double m = memory;
  const double w = 1.0 - m;
  for (int32_t c = 0; c < inputPortCount; ++c) {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    double previous = y[begin - 1];
    for (int64_t k = begin; k < end; ++k) {
      double p = ((x[k] * w) * x[k]) + (m * previous);
      // A NaN, an infinity or a square that overflows would stay in the memory for good:
      // such a sample counts as full scale instead, like a loud one.
      if (!(p <= DBL_MAX)) p = w + (m * previous);
      y[k] = p;
      previous = p;
    }
  }
}

}  // namespace Oru
