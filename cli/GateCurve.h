// OruGate's static curve: the gain a steady key level settles to, on the way
// up (closed until the key reaches the threshold) and on the way down (open
// until it falls below threshold minus hysteresis), with the range as the
// closed gain, Duck mode the other way round, and the mix and output gain
// applied. Read from the plug-in's tagged state by its stable parameter IDs.
#pragma once

#include "cli/MonoExpander.h"

namespace OruCli {

class GateCurve {
public:
  explicit GateCurve(const ExpanderState& state);

  // Gain in dB at a steady key level in dBFS; rising: the level came from
  // below. -infinity where the output is silent.
  double GainDb(double keyDb, bool rising) const;

  double OpenDb() const { return threshold; }
  double CloseDb() const { return threshold - hysteresis; }
  // The closed gate's gain in dB (-infinity: silence), before mix and output.
  double RangeDb() const;
  bool Duck() const { return duck; }
  bool ExternalKey() const { return external; }
  bool Listen() const { return listen; }
  bool Bypassed() const { return bypassed; }
  double Value(std::uint32_t id, double fallback) const;

  // The parameters' IDs, fixed for every version of the plug-in.
  enum class Id : std::uint32_t {
    kThreshold = 0,
    kHysteresis = 1,
    kRange = 2,
    kAttack = 3,
    kHold = 4,
    kRelease = 5,
    kLookahead = 6,
    kDetector = 7,
    kKey = 8,
    kKeyListen = 11,
    kMode = 12,
    kMix = 14,
    kOutput = 15
  };
  double Value(Id id, double fallback) const { return Value(static_cast<std::uint32_t>(id), fallback); }

private:
  ExpanderState state;
  double threshold, hysteresis, range, mix, output;
  bool duck, external, listen, bypassed;
};

}  // namespace OruCli
