// The expander's six-filter graph as the tests and benchmarks build it:
// source -> power -> gain curve -> smoother -> multiplier (gain from the smoother, signal
// straight from the source) -> sink, all at one rate, plus a tone-burst test signal.
#pragma once

#include "dsp/ApplyGainFilter.h"
#include "dsp/AttackReleaseFilter.h"
#include "dsp/GainExpanderFilter.h"
#include "dsp/InPointerFilter.h"
#include "dsp/OutPointerFilter.h"
#include "dsp/PowerFilter.h"
#include "tools/testbed/ExpanderSettings.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace OruTest {

// Settings under which the graph both opens and closes on BurstSignal's bursts.
constexpr ExpanderSettings kGraphSettings{5.0, 50.0, -30.0, 4.0, -2.0};

inline double SmoothingFactor(double ms, double rate) { return std::exp(-1.0 / (ms * 0.001 * rate)); }

struct ExpanderGraph {
  Oru::InPointerFilter inFilter{nullptr, 1, 0, false};
  Oru::PowerFilter powerFilter{1};
  Oru::AttackReleaseFilter attackReleaseFilter{1};
  Oru::GainExpanderFilter gainExpanderFilter{1};
  Oru::ApplyGainFilter applyGainFilter{1};
  Oru::OutPointerFilter outFilter{nullptr, 1, 0, false};

  ExpanderGraph(int32_t rate, const ExpanderSettings& s) {
    powerFilter.SetInputPort(0, &inFilter, 0);
    gainExpanderFilter.SetInputPort(0, &powerFilter, 0);
    attackReleaseFilter.SetInputPort(0, &gainExpanderFilter, 0);
    applyGainFilter.SetInputPort(0, &attackReleaseFilter, 0);
    applyGainFilter.SetInputPort(1, &inFilter, 0);
    outFilter.SetInputPort(0, &applyGainFilter, 0);
    Oru::BaseFilter* all[] = {&inFilter,           &powerFilter,     &attackReleaseFilter,
                              &gainExpanderFilter, &applyGainFilter, &outFilter};
    for (Oru::BaseFilter* f : all) {
      f->SetInputSamplingRate(rate);
      f->SetOutputSamplingRate(rate);
    }
    powerFilter.SetMemory(0.0);
    attackReleaseFilter.SetAttack(SmoothingFactor(s.attackMs, rate));
    attackReleaseFilter.SetRelease(SmoothingFactor(s.releaseMs, rate));
    gainExpanderFilter.SetThreshold(std::pow(10.0, s.thresholdDb / 10.0));
    gainExpanderFilter.SetSlope(s.slope);
    gainExpanderFilter.SetSoftness(std::pow(10.0, s.softness));
  }

  // [no allocation once the longest block has passed]
  void ProcessBlock(const double* input, double* output, int64_t frames) {
    inFilter.SetPointer(input, frames);
    outFilter.SetPointer(output, frames);
    outFilter.Process(frames);
  }
};

// Tone bursts over a low noise floor: `period` seconds per cycle, the first `duty` part of it
// a sine of `amplitude`, the rest noise only. Deterministic.
struct BurstSignal {
  int32_t rate = 48000;
  double seconds = 2.0;
  double period = 0.5;
  double duty = 0.5;
  double frequency = 440.0;
  double amplitude = 0.5;
  double noise = 0.001;

  bool InBurst(int64_t k) const {
    const double t = std::fmod(static_cast<double>(k) / rate, period);
    return t < duty * period;
  }

  std::vector<double> Make() const {
    const auto n = static_cast<int64_t>(seconds * rate);
    std::vector<double> x(static_cast<size_t>(n));
    uint32_t state = 12345;
    const double twoPi = 6.283185307179586;
    for (int64_t k = 0; k < n; ++k) {
      state = state * 1664525u + 1013904223u;
      const double white = (static_cast<double>(state >> 8) / 16777216.0) * 2.0 - 1.0;
      double v = noise * white;
      if (InBurst(k)) v += amplitude * std::sin(twoPi * frequency * static_cast<double>(k) / rate);
      x[static_cast<size_t>(k)] = v;
    }
    return x;
  }
};

}  // namespace OruTest
