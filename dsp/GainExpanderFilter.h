// Gain computer of the downward expander. Maps a power to a linear gain in [0, 1] through a
// 65536-entry table over the power relative to the threshold (entry i stands for i / 1024).
// In dB of amplitude an entry is -(slope - 1) * (L + sqrt(L^2 + softness)) / 2, with L the dB
// below the threshold: about 0 dB above it, -(slope - 1) * L far below, and a hyperbolic knee
// of about sqrt(softness) dB in between. Slope 1 means no expansion.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <vector>

namespace Oru
{

class GainExpanderFilter : public TypedBaseFilter<double>
{
public:
  static constexpr int32_t tableSize = 65536;
  static constexpr double tableResolution = 1024.0;

  explicit GainExpanderFilter(int32_t channelCount);

  // Each refuses with std::out_of_range and changes nothing; slope and softness rebuild the
  // table. [configuration; no allocation after construction]
  void SetThreshold(double t);  // power, > 0
  void SetSlope(double s);      // >= 1
  void SetSoftness(double s);   // > 0
  void RebuildGainTable();

  double GetThreshold() const { return 1.0 / thresholdInverse; }
  double GetSlope() const { return slope; }
  double GetSoftness() const { return softness; }
  const std::vector<double>& GetGainTable() const { return gainTable; }

  // Table index for a relative power times 1024, truncated toward zero: a value just below 0
  // truncates to entry 0 like silence; NaN, infinities, values of -1 and less and values past
  // the table all take the last entry.
  static uint32_t TableIndex(double v)
  {
    if(v > -1.0 && v < static_cast<double>(tableSize))
      return static_cast<uint32_t>(static_cast<int32_t>(v));
    return tableSize - 1;
  }

protected:
  void ComputeBlock(int64_t size) override;

  double thresholdInverse = 1.0;
  double slope = 1.0;
  double softness = 0.0001;
  std::vector<double> gainTable;
};

}  // namespace Oru
