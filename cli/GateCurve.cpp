/*
 * Reads an expander's settings once from its state and computes from them the gain for a steady
 * key level, so later changes to the caller's state have no effect.
 */
#include "cli/GateCurve.h"

#include <cmath>
#include <limits>

namespace OruCli {

namespace {
// The range's lowest setting means silence.
constexpr double kSilentRange = -100.0;
}  // namespace

// The state member is declared first and thus initialised first, which the Value calls after it
// need. A parameter absent from the state takes the fallback given here. Mix turns from percent
// into a 0..1 fraction.
GateCurve::GateCurve(const ExpanderState& s)
    : state(s),
      threshold(Value(Id::kThreshold, -40.0)),
      hysteresis(Value(Id::kHysteresis, 3.0)),
      range(Value(Id::kRange, -80.0)),
      mix(Value(Id::kMix, 100.0) * 0.01),
      output(Value(Id::kOutput, 0.0)),
      duck(Value(Id::kMode, 0.0) > 0.5),
      external(Value(Id::kKey, 0.0) > 0.5),
      listen(Value(Id::kKeyListen, 0.0) > 0.5),
      bypassed(s.bypassed) {}

double GateCurve::Value(std::uint32_t id, double fallback) const {
  return state.Value(id).value_or(fallback);
}

double GateCurve::RangeDb() const {
  return range <= kSilentRange ? -std::numeric_limits<double>::infinity() : range;
}

// With threshold -40 and hysteresis 3, a key at -41 dB is still closed when rising but open when
// falling, since the limit is then -43.
double GateCurve::GainDb(double keyDb, bool rising) const {
  if (bypassed) return 0.0;
  const bool above = keyDb >= (rising ? OpenDb() : CloseDb());
  // Gate: open (1) above; Duck: reduced while the key is above.
  const bool reduced = duck ? above : !above;
  const double gate = reduced ? (range <= kSilentRange ? 0.0 : std::pow(10.0, range / 20.0)) : 1.0;
  // Mix blends linear gains, not decibels: a range of -80 dB is 0.0001, and at half mix gives
  // 0.50005, about -6 dB.
  const double g = (1.0 - mix) + mix * gate;
  // Avoids the logarithm of zero, reached with full mix and a silent range.
  if (g <= 0.0) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(g) + output;
}

}  // namespace OruCli
