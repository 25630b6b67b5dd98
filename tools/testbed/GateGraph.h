// A gate's filter graph as the tests and benchmarks build it, planar, one rate:
//   main source -> delay line (lookahead) -------------------------> multiplier (signal)
//   key (main or its own source) -> high-pass -> low-pass -> level detector -> stereo link
//     -> gate gain computer -> multiplier (gain) -> sink
#pragma once

#include "dsp/ApplyGainFilter.h"
#include "dsp/BiquadFilter.h"
#include "dsp/DelayLineFilter.h"
#include "dsp/GainGateFilter.h"
#include "dsp/InPointerFilter.h"
#include "dsp/LevelDetectorFilter.h"
#include "dsp/OutPointerFilter.h"
#include "dsp/StereoLinkFilter.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace OruTest {

struct GateSettings {
  double thresholdDb = -40.0;
  double hysteresisDb = 3.0;
  double rangeDb = -80.0;
  double attackMs = 0.5;
  double holdMs = 50.0;
  double releaseMs = 150.0;
  double lookaheadMs = 0.0;
  Oru::LevelDetectorFilter::Mode detector = Oru::LevelDetectorFilter::Mode::Peak;
  double highPassHz = 20.0;
  double lowPassHz = 20000.0;
  Oru::GainGateFilter::Mode mode = Oru::GainGateFilter::Mode::Gate;
  double link = 1.0;
};

inline int64_t LookaheadSamples(double ms, int32_t rate) {
  return static_cast<int64_t>(std::lround(ms * 0.001 * rate));
}

struct GateGraph {
  int32_t rate;
  Oru::InPointerFilter mainIn;
  Oru::InPointerFilter keyIn;
  Oru::DelayLineFilter delayLine;
  Oru::BiquadFilter highPass;
  Oru::BiquadFilter lowPass;
  Oru::LevelDetectorFilter detector;
  Oru::StereoLinkFilter stereoLink;
  Oru::GainGateFilter gate;
  Oru::ApplyGainFilter applyGain;
  Oru::OutPointerFilter out;

  // externalKey: the key comes from its own array instead of the main input.
  GateGraph(int32_t rate_, int32_t channels, const GateSettings& s, bool externalKey = false)
      : rate(rate_),
        mainIn(nullptr, channels, 0, false),
        keyIn(nullptr, channels, 0, false),
        delayLine(channels, LookaheadSamples(10.0, rate_)),
        highPass(channels, Oru::BiquadFilter::Shape::HighPass),
        lowPass(channels, Oru::BiquadFilter::Shape::LowPass),
        detector(channels),
        stereoLink(channels),
        gate(channels),
        applyGain(channels),
        out(nullptr, channels, 0, false) {
    Oru::InPointerFilter& key = externalKey ? keyIn : mainIn;
    for (int32_t c = 0; c < channels; ++c) {
      delayLine.SetInputPort(c, &mainIn, c);
      highPass.SetInputPort(c, &key, c);
      lowPass.SetInputPort(c, &highPass, c);
      detector.SetInputPort(c, &lowPass, c);
      stereoLink.SetInputPort(c, &detector, c);
      gate.SetInputPort(c, &stereoLink, c);
      applyGain.SetInputPort(2 * c, &gate, c);
      applyGain.SetInputPort(2 * c + 1, &delayLine, c);
      out.SetInputPort(c, &applyGain, c);
    }
    for (Oru::BaseFilter* f : Filters()) {
      f->SetInputSamplingRate(rate);
      f->SetOutputSamplingRate(rate);
    }
    Apply(s);
  }

  std::array<Oru::BaseFilter*, 10> Filters() {
    return {&mainIn,   &keyIn,      &delayLine, &highPass,  &lowPass,
            &detector, &stereoLink, &gate,      &applyGain, &out};
  }

  // What a plug-in's set-up and reset do: one call per filter.
  void Reserve(int64_t frames) {
    for (Oru::BaseFilter* f : Filters()) f->ReserveBlockSize(frames);
  }
  void ClearHistory() {
    for (Oru::BaseFilter* f : Filters()) f->ClearHistory();
  }

  // [between blocks; no allocation]
  void Apply(const GateSettings& s) {
    gate.SetThreshold(s.thresholdDb);
    gate.SetHysteresis(s.hysteresisDb);
    gate.SetRange(s.rangeDb);
    gate.SetAttack(s.attackMs);
    gate.SetHold(s.holdMs);
    gate.SetRelease(s.releaseMs);
    gate.SetMode(s.mode);
    delayLine.SetDelay(LookaheadSamples(s.lookaheadMs, rate));
    detector.SetMode(s.detector);
    highPass.SetFrequency(s.highPassHz);
    lowPass.SetFrequency(s.lowPassHz);
    stereoLink.SetLink(s.link);
  }

  // Planar arrays of `frames` samples per channel; key is read only with an external key.
  // [no allocation once the longest block has passed]
  void ProcessBlock(const double* input, const double* key, double* output, int64_t frames) {
    mainIn.SetPointer(input, frames);
    keyIn.SetPointer(key, frames);
    out.SetPointer(output, frames);
    out.Process(frames);
  }
};

}  // namespace OruTest
