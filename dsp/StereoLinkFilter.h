// Stereo link of key levels (powers, as the level detector gives them). Channel c leaves with
//   L_c = link * max over all channels + (1 - link) * own,
// mixed in dB, which for powers is the weighted geometric mean max^link * own^(1 - link).
// Link 1 gives every channel the loudest level (one gain for all), link 0 passes each level
// on. For the mix in between, levels below levelFloor (-120 dB) count as levelFloor, so a
// digitally silent channel still follows a loud one instead of staying at minus infinity.
// A NaN level on any channel makes the maximum NaN, which the gate reads as loud.
#pragma once

#include "dsp/TypedBaseFilter.h"

namespace Oru {

class StereoLinkFilter : public TypedBaseFilter<double> {
public:
  static constexpr double levelFloor = 1e-12;

  explicit StereoLinkFilter(int32_t channelCount);

  // Fraction 0 ... 1 (100 % = 1), otherwise std::out_of_range and nothing changes.
  // [between blocks; no allocation]
  void SetLink(double fraction);
  double GetLink() const { return link; }

protected:
  void ComputeBlock(int64_t size) override;

  double link = 1.0;
};

}  // namespace Oru
