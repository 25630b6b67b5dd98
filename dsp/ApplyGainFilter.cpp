#include "dsp/ApplyGainFilter.h"

#include <cfloat>
#include <cmath>

namespace Oru
{

ApplyGainFilter::ApplyGainFilter(int32_t channelCount)
  : TypedBaseFilter<double>(channelCount > 0 ? 2 * channelCount : 0, channelCount)
{
  outputHistory = 1;
}

void ApplyGainFilter::ComputeBlock(int64_t size)
{
  for(int32_t c = 0; c < outputPortCount; ++c)
  {
    const double* gain = inputBlock[static_cast<size_t>(2 * c)];
    const double* signal = inputBlock[static_cast<size_t>(2 * c + 1)];
    double* y = outputBlock[static_cast<size_t>(c)];
    // A sample that is not a number or infinite has no level to scale: it becomes silence.
    for(int64_t k = 0; k < size; ++k)
    {
      const double s = signal[k];
      y[k] = s * gain[k];
      if(!(std::fabs(s) <= DBL_MAX))
        y[k] = 0.0;
    }
  }
}

}  // namespace Oru
