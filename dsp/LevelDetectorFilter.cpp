#include "dsp/LevelDetectorFilter.h"

#include "dsp/SampleTools.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Oru
{

LevelDetectorFilter::LevelDetectorFilter(int32_t channelCount)
  : TypedBaseFilter<double>(channelCount, channelCount), mean(static_cast<size_t>(outputPortCount), 0.0)
{
}

void LevelDetectorFilter::SetMode(Mode m)
{
  if(m != Mode::Peak && m != Mode::Rms)
    throw std::out_of_range("Detector mode must be Peak or RMS");
  mode = m;
}

void LevelDetectorFilter::ResetState()
{
  std::fill(mean.begin(), mean.end(), 0.0);
}

void LevelDetectorFilter::SamplingRatesChanged()
{
  const double rate = outputSamplingRate;
  rmsMemory = rate > 0.0 ? std::exp(-1.0 / (rmsTimeMs * 0.001 * rate)) : 0.0;
}

void LevelDetectorFilter::ComputeBlock(int64_t size)
{
  const double a = rmsMemory;
  const double w = 1.0 - a;
  const bool rms = mode == Mode::Rms;
  for(int32_t c = 0; c < outputPortCount; ++c)
  {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    double m = mean[static_cast<size_t>(c)];
    for(int64_t k = 0; k < size; ++k)
    {
      const double v = x[k];
      if(!IsUsableSample(v))
      {
        y[k] = fullScalePower;
        continue;
      }
      const double p = v * v;
      m = w * p + a * m;
      // Silence would otherwise decay into denormals.
      if(m < 1e-30)
        m = 0.0;
      y[k] = rms ? m : p;
    }
    mean[static_cast<size_t>(c)] = m;
  }
}

}  // namespace Oru
