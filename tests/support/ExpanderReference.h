// A direct, deliberately plain computation of the expander's signal path, kept
// apart from the filter library so tests can compare the real module against
// something written from the equations alone: power = a 1 ms one-pole average
// of x², a 65536-entry gain
// table over the power relative to the threshold, an attack/release smoother
// on the gain, and the input scaled by the smoothed gain.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "tools/testbed/ExpanderSettings.h"

namespace OruTest {

class ExpanderReference {
public:
  // The plug-in averages the power over 1 ms; a bare graph may take x² as it is.
  enum class Power { Averaged, Instant };

  ExpanderReference(const ExpanderSettings& s, double sampleRate, Power detector = Power::Averaged)
      : table(65536),
        rate(sampleRate),
        powerMemory(detector == Power::Averaged ? std::exp(-1000.0 / sampleRate) : 0.0) {
    Set(s);
  }

  // New settings from here on; the power and the gain carry on from where they are.
  void Set(const ExpanderSettings& s) {
    thresholdInverse = 1.0 / std::pow(10.0, s.thresholdDb / 10.0);
    attack = std::exp(-1.0 / (s.attackMs * 0.001 * rate));
    release = std::exp(-1.0 / (s.releaseMs * 0.001 * rate));
    const double soft = std::pow(10.0, s.softness);
    table[0] = 0.0;
    for (std::size_t i = 1; i < table.size(); ++i) {
      const double r = static_cast<double>(i) / 1024.0;
      const double level = -10.0 * std::log10(r);
      const double q = std::sqrt(level * level + soft);
      table[i] = std::pow(10.0, (s.slope - 1.0) * (q + level) / -40.0);
    }
  }

  // Static gain for one power estimate, before smoothing.
  double TableGain(double p) const {
    const double v = p * thresholdInverse * 1024.0;
    std::size_t index = table.size() - 1;
    if (v >= 0.0 && v < static_cast<double>(table.size())) index = static_cast<std::size_t>(v);
    return table[index];
  }

  double Process(double x) {
    power = ((x * (1.0 - powerMemory)) * x) + powerMemory * power;
    const double g = TableGain(power);
    const double f = smoothed > g ? release : attack;
    smoothed = (1.0 - f) * g + f * smoothed;
    return x * smoothed;
  }

  double PowerMemory() const { return powerMemory; }

  std::vector<double> Process(const std::vector<double>& in) {
    std::vector<double> out(in.size());
    for (std::size_t k = 0; k < in.size(); ++k) out[k] = Process(in[k]);
    return out;
  }

private:
  std::vector<double> table;
  double rate;
  double powerMemory;
  double thresholdInverse = 1.0;
  double attack = 0.0;
  double release = 0.0;
  double power = 0.0;
  double smoothed = 0.0;
};

}  // namespace OruTest
