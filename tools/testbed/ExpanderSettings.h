// The expander's five settings in their own units, as the tests' reference
// model, the graph builder and the benchmarks take them; the defaults are the
// plug-in's parameter defaults.
#pragma once

namespace OruTest {

struct ExpanderSettings {
  double attackMs = 10.0;
  double releaseMs = 10.0;
  double thresholdDb = 0.0;
  double slope = 2.0;
  double softness = -2.0;  // exponent of ten
};

}  // namespace OruTest
