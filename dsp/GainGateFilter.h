// Gain computer of a noise gate. The input is the key level as a power (LevelDetectorFilter),
// the output a linear gain. Per channel a state machine
//   Closed -> Opening -> Open -> Hold -> Closing -> Closed
// opens when the level is at or above the threshold (power 10^(T/10)) and starts to close when
// it falls below threshold - hysteresis; it then holds open for round(hold * rate) samples,
// and the hold starts again from the full time if the level reaches the threshold meanwhile.
// The open states aim at the open gain, the closed states at the closed gain; Gate mode opens to
// 1 and closes to the range gain 10^(R/20) (0 at -100 dB and below), Duck mode the other way
// round. The gain never steps to its target but follows it with a one-pole smoother,
//   g[k] = target + f (g[k-1] - target),  f = exp(-1 / (time * rate)),
// with the attack time in the open states and the release time in the closed ones: in Gate
// mode attack is the rise and release the fall, in Duck mode attack is how fast the ducking
// engages and release how fast it lets go. Within 1e-9 of its target the gain settles on it,
// and Opening becomes Open, Closing Closed. A NaN level counts as loud.
// The first block after construction or ResetState starts closed, at the closed gain.
#pragma once

#include "dsp/TypedBaseFilter.h"

#include <vector>

namespace Oru {

class GainGateFilter : public TypedBaseFilter<double> {
public:
  enum class Mode { Gate, Duck };
  enum class State { Closed, Opening, Open, Hold, Closing };
  static constexpr double silentRange = -100.0;

  explicit GainGateFilter(int32_t channelCount);

  // Each refuses with std::out_of_range and changes nothing. [between blocks; no allocation]
  void SetThreshold(double db);   // finite, dB of the key level
  void SetHysteresis(double db);  // >= 0 dB, finite
  void SetRange(double db);       // <= 0 dB; at or below -100 the closed gate is silent
  void SetAttack(double ms);      // > 0, finite
  void SetHold(double ms);        // >= 0, finite
  void SetRelease(double ms);     // > 0, finite
  void SetMode(Mode m);

  double GetThreshold() const { return threshold; }
  double GetHysteresis() const { return hysteresis; }
  double GetRange() const { return range; }
  double GetAttack() const { return attack; }
  double GetHold() const { return hold; }
  double GetRelease() const { return release; }
  Mode GetMode() const { return mode; }

  // Values derived from the settings and the sampling rate.
  double GetRangeGain() const { return rangeGain; }
  int64_t GetHoldSamples() const { return holdSamples; }
  double GetAttackFactor() const { return attackFactor; }
  double GetReleaseFactor() const { return releaseFactor; }

  // Where channel c stands after the last block.
  State GetState(int32_t channel) const { return channels.at(static_cast<size_t>(channel)).state; }
  double GetGain(int32_t channel) const { return channels.at(static_cast<size_t>(channel)).gain; }
  // Whether channel c is opening, open or holding after the last block; false
  // for a channel the filter does not have. [any thread between blocks; no throw]
  bool IsOpen(int32_t channel) const {
    if (channel < 0 || static_cast<size_t>(channel) >= channels.size()) return false;
    const State s = channels[static_cast<size_t>(channel)].state;
    return s == State::Opening || s == State::Open || s == State::Hold;
  }

  // Closes every channel; the next block starts at the closed gain. [between blocks]
  void ResetState();
  // Port storage for blocks of up to size samples, and state for every channel.
  // [configuration; allocates]
  void ReserveBlockSize(int64_t size) override;
  // Port histories back to silence, every channel closed. [between blocks; no allocation]
  void ClearHistory() override;

protected:
  void ComputeBlock(int64_t size) override;
  void SamplingRatesChanged() override;

private:
  struct Channel {
    State state = State::Closed;
    int64_t holdLeft = 0;
    double gain = 0.0;
  };
  void UpdateDerived();

  double threshold = -40.0;
  double hysteresis = 3.0;
  double range = -80.0;
  double attack = 0.5;
  double hold = 50.0;
  double release = 150.0;
  Mode mode = Mode::Gate;

  double openPower = 0.0;
  double closePower = 0.0;
  double rangeGain = 0.0;
  int64_t holdSamples = 0;
  double attackFactor = 0.0;
  double releaseFactor = 0.0;
  bool primed = false;
  std::vector<Channel> channels;
};

}  // namespace Oru
