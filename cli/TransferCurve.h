// The expander's static transfer curve: the output level a steady input level
// settles to once the gain smoother has converged. It follows the plug-in's
// gain table (relative power in steps of 1/1024 of the threshold, nothing
// below the first step), so the plot shows the curve the plug-in really applies.
#pragma once

#include "cli/MonoExpander.h"

namespace OruCli {

class TransferCurve {
public:
  explicit TransferCurve(const ExpanderState& state);

  // Gain in dB for an input level in dBFS (instantaneous level: 20 log10 |x|);
  // -infinity where the gain is 0.
  double GainDb(double inputDb) const;
  // The same curve without the table's quantisation and floor, and with a hard
  // knee: the soft knee is where the two differ.
  double SmoothGainDb(double inputDb) const;
  double HardKneeGainDb(double inputDb) const;
  // Input levels between which the curve turns the corner: where its slope
  // against the input lies between 10 % and 90 % of the expansion below the
  // threshold. False when there is no knee to show.
  bool KneeRange(double& lowDb, double& highDb) const;

  double ThresholdDb() const { return thresholdDb; }
  double Slope() const { return slope; }
  bool Bypassed() const { return bypassed; }
  // Below this input level the table's first entry (gain 0) applies.
  double FloorDb() const;

private:
  double thresholdDb;
  double slope;
  double softness;  // linear, 10^K
  bool bypassed;
};

}  // namespace OruCli
