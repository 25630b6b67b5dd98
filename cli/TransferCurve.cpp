#include "cli/TransferCurve.h"

#include <cmath>
#include <limits>

namespace OruCli {

TransferCurve::TransferCurve(const ExpanderState& state)
    : thresholdDb(state.values[kThreshold]),
      slope(state.values[kSlope]),
      softness(std::pow(10.0, state.values[kSoftness])),
      bypassed(state.bypassed) {}

double TransferCurve::GainDb(double inputDb) const {
  if (bypassed) return 0.0;
  // Relative power as the table sees it, index truncated, last entry for 64 and above.
  const double relative = std::pow(10.0, (inputDb - thresholdDb) / 10.0);
  double index = std::floor(relative * 1024.0);
  if (index < 1.0) return -std::numeric_limits<double>::infinity();
  if (index > 65535.0) index = 65535.0;
  const double level = -10.0 * std::log10(index / 1024.0);
  return -(slope - 1.0) * (level + std::sqrt(level * level + softness)) / 2.0;
}

double TransferCurve::SmoothGainDb(double inputDb) const {
  if (bypassed) return 0.0;
  const double level = thresholdDb - inputDb;
  return -(slope - 1.0) * (level + std::sqrt(level * level + softness)) / 2.0;
}

double TransferCurve::HardKneeGainDb(double inputDb) const {
  if (bypassed) return 0.0;
  const double level = thresholdDb - inputDb;
  return level > 0.0 ? -(slope - 1.0) * level : 0.0;
}

bool TransferCurve::KneeRange(double& lowDb, double& highDb) const {
  if (bypassed || slope <= 1.0) return false;
  // d/dL of (L + sqrt(L² + s)) / 2 is (1 + L / sqrt(L² + s)) / 2; it is 0.1 and
  // 0.9 where L / sqrt(L² + s) = -+0.8, i.e. |L| = (4/3) sqrt(s).
  const double half = 4.0 / 3.0 * std::sqrt(softness);
  lowDb = thresholdDb - half;
  highDb = thresholdDb + half;
  return true;
}

double TransferCurve::FloorDb() const { return thresholdDb + 10.0 * std::log10(1.0 / 1024.0); }

}  // namespace OruCli
