#include "dsp/PowerFilter.h"

#include <stdexcept>

namespace Oru
{

PowerFilter::PowerFilter(int32_t channelCount) : TypedBaseFilter<double>(channelCount, channelCount)
{
  outputHistory = 1;
}

void PowerFilter::SetMemory(double m)
{
  // Written so that NaN is refused too.
  if(!(m >= 0.0 && m < 1.0))
    throw std::out_of_range("Memory factor must be a positive value less than 1 (so that it doesn't diverge)");
  memory = m;
}

void PowerFilter::ComputeBlock(int64_t size)
{
  const double w = 1.0 - memory;
  for(int32_t c = 0; c < inputPortCount; ++c)
  {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    for(int64_t k = 0; k < size; ++k)
      y[k] = ((x[k] * w) * x[k]) + (memory * y[k - 1]);
  }
}

}  // namespace Oru
