#include "dsp/StereoLinkFilter.h"

#include "dsp/SampleTools.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Oru {

StereoLinkFilter::StereoLinkFilter(int32_t channelCount)
    : TypedBaseFilter<double>(channelCount, channelCount) {}

void StereoLinkFilter::SetLink(double fraction) {
  if (!(fraction >= 0.0 && fraction <= 1.0)) throw std::out_of_range("Stereo link must be between 0 and 1");
  link = fraction;
}

void StereoLinkFilter::ComputeBlock(int64_t size) {
  const auto n = static_cast<size_t>(outputPortCount);
  if (n == 0) return;
  if (link == 0.0 || n == 1) {
    for (size_t c = 0; c < n; ++c) CopySamples(inputBlock[c], outputBlock[c], size);
    return;
  }
  // The loudest level goes into output 0 first, channel by channel, in loops that vectorise.
  double* loudest = outputBlock[0];
  CopySamples(inputBlock[0], loudest, size);
  for (size_t c = 1; c < n; ++c) {
    const double* v = inputBlock[c];
    for (int64_t k = 0; k < size; ++k)
      // Once NaN, it stays: every comparison with it is false.
      loudest[k] = (v[k] > loudest[k] || v[k] != v[k]) ? v[k] : loudest[k];
  }
  if (link == 1.0) {
    for (size_t c = 1; c < n; ++c) CopySamples(loudest, outputBlock[c], size);
    return;
  }
  const double own = 1.0 - link;
  // Output 0 holds the loudest level until its own turn comes, last.
  for (size_t c = n; c-- > 0;) {
    const double* v = inputBlock[c];
    double* y = outputBlock[c];
    for (int64_t k = 0; k < size; ++k) {
      const double top = loudest[k] < levelFloor ? levelFloor : loudest[k];
      const double mine = v[k] < levelFloor ? levelFloor : v[k];
      y[k] = top * std::pow(mine / top, own);
    }
  }
}

}  // namespace Oru
