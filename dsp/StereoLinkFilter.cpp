#include "dsp/StereoLinkFilter.h"

#include "dsp/SampleTools.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Oru
{

StereoLinkFilter::StereoLinkFilter(int32_t channelCount) : TypedBaseFilter<double>(channelCount, channelCount)
{
}

void StereoLinkFilter::SetLink(double fraction)
{
  if(!(fraction >= 0.0 && fraction <= 1.0))
    throw std::out_of_range("Stereo link must be between 0 and 1");
  link = fraction;
}

void StereoLinkFilter::ComputeBlock(int64_t size)
{
  const auto n = static_cast<size_t>(outputPortCount);
  if(n == 0)
    return;
  if(link == 0.0 || n == 1)
  {
    for(size_t c = 0; c < n; ++c)
      CopySamples(inputBlock[c], outputBlock[c], size);
    return;
  }
  const double own = 1.0 - link;
  for(int64_t k = 0; k < size; ++k)
  {
    double loudest = inputBlock[0][k];
    for(size_t c = 1; c < n; ++c)
    {
      const double v = inputBlock[c][k];
      // Once NaN, it stays: every comparison with it is false.
      if(v > loudest || v != v)
        loudest = v;
    }
    if(link == 1.0)
    {
      for(size_t c = 0; c < n; ++c)
        outputBlock[c][k] = loudest;
      continue;
    }
    const double top = loudest < levelFloor ? levelFloor : loudest;
    for(size_t c = 0; c < n; ++c)
    {
      const double v = inputBlock[c][k];
      const double mine = v < levelFloor ? levelFloor : v;
      outputBlock[c][k] = top * std::pow(mine / top, own);
    }
  }
}

}  // namespace Oru
