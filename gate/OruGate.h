// The gate plug-in: a full noise gate, mono or stereo, with an optional
// sidechain key. Per channel, the key (the main input, or the Sidechain bus
// when Key is External and the bus is active) runs through the key filters
// (Butterworth high-pass and low-pass) into the level detector (peak or 10 ms
// RMS), the stereo link, and the gain computer (hysteresis, hold, attack and
// release, range; or ducking). The main input is delayed by the lookahead,
// multiplied by the gain, mixed with the delayed dry signal and scaled by
// Output. Bypass fades to the delayed dry signal, so it keeps the latency.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/ApplyGainFilter.h"
#include "dsp/BiquadFilter.h"
#include "dsp/DelayLineFilter.h"
#include "dsp/GainGateFilter.h"
#include "dsp/InPointerFilter.h"
#include "dsp/LevelDetectorFilter.h"
#include "dsp/StereoLinkFilter.h"
#include "framework/vst3/IVst3Plugin.h"
#include "gate/GateMeters.h"

class OruGate : public IVst3Plugin {
public:
  // [main thread; allocates]
  OruGate();
  ~OruGate() override;

  // [main thread; takes PlugLock; allocates] rates, the delay line (10 ms at
  // the rate), every filter buffer for blockSize frames and the latency.
  void ResetDsp() override;
  // [any thread; takes PlugLock; no allocation] one parameter into the filters.
  void ParamChanged(int32_t index) override;
  // [audio thread, caller holds PlugLock; no allocation for blocks up to blockSize]
  void ProcessBlock(double** inputs, double** outputs, int32_t frames) override;
  // [main thread; takes PlugLock; allocates]
  void ActiveChanged(bool active) override;
  // [main or audio thread; takes PlugLock; no allocation] every history back
  // to silence, the gates closed, the fades at their targets.
  void ClearSignalState() override;
  // [any thread; takes PlugLock] "OGAT", version, count, then (ID, value) pairs.
  bool WriteState(StateChunk& chunk) override;
  // [any thread; takes PlugLock; no allocation] every known ID, unknown ones
  // skipped, NaN refused, values clamped; -1 (nothing changed) for a record
  // that is not whole.
  int32_t ReadState(const StateChunk& chunk, int32_t start) override;
  // [main thread] round(lookahead * rate).
  int32_t WantedLatency() override;
  // [audio thread] the meters start each block at no reduction and silence.
  void BlockStarted() override {
    blockLowestGain = 1.0;
    blockKeyPeak = 0.0;
  }
  // [any thread] the meters rest once processing stops.
  Vst3::tresult ORU_VST3_CALL setProcessing(Vst3::TBool state) override;

  // [any thread] what each block tells the editor's meters (key level after
  // the key filters, deepest gain, open or holding).
  const GateMeters& Meters() const { return meters; }
  // A UI-side instance is fed from elsewhere (LV2 output ports).
  GateMeters& Meters() { return meters; }

  // One gate graph per channel count: the host's arrangement picks one.
  struct Chain {
    explicit Chain(int32_t channels);
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    // Every filter of the chain, listed once at construction.
    const std::vector<Oru::BaseFilter*>& Filters() const { return all; }

    int32_t channels;
    std::vector<std::unique_ptr<Oru::InPointerFilter>> mainIn;
    std::vector<std::unique_ptr<Oru::InPointerFilter>> keyIn;
    Oru::DelayLineFilter delayLine;
    Oru::BiquadFilter highPass;
    Oru::BiquadFilter lowPass;
    Oru::LevelDetectorFilter detector;
    Oru::StereoLinkFilter stereoLink;
    Oru::GainGateFilter gate;
    Oru::ApplyGainFilter applyGain;
    std::vector<Oru::BaseFilter*> all;
  };

private:
  // A value that moves to its target in a straight line, so that switching
  // Mix, Output or Bypass never steps the output.
  struct Fade {
    double value = 0.0;
    double target = 0.0;
    double step = 0.0;
    int32_t left = 0;
    void Snap() {
      value = target;
      left = 0;
    }
    void MoveTo(double to, int32_t samples);
    double Next() {
      if (left > 0) {
        value = --left == 0 ? target : value + step;
      }
      return value;
    }
  };

  // Caller holds PlugLock.
  void ApplySetting(Chain& chain, int32_t index);
  void PrepareBlocks();
  int32_t LookaheadSamples(double ms) const;
  int32_t FadeSamples() const;

  Chain mono;
  Chain stereo;
  Fade mixFade;
  Fade outputFade;
  Fade bypassFade;
  double blockLowestGain = 1.0;
  double blockKeyPeak = 0.0;
  GateMeters meters;
};
