/*
 * Turns each channel's key power into a gain, sample by sample. The numeric setters check a value,
 * store it and refresh the derived powers, gain and factors at once, so ComputeBlock works on
 * ready numbers. For each sample it first moves the state by level and hold time, then moves the
 * gain toward the side that state belongs to. State, hold counter and gain carry over from block
 * to block.
 */
#include "dsp/GainGateFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Oru {

namespace {

// A rate of 0 gives factor 0, so the gain reaches its target in one sample. At 48000 Hz, 0.5 ms is
// 24 samples and the factor exp(-1/24), about 0.959.
double SmoothingFactor(double ms, double rate) {
  return rate > 0.0 ? std::exp(-1.0 / (ms * 0.001 * rate)) : 0.0;
}

bool IsOpenSide(GainGateFilter::State s) {
  return s == GainGateFilter::State::Opening || s == GainGateFilter::State::Open ||
         s == GainGateFilter::State::Hold;
}

}  // namespace

GainGateFilter::GainGateFilter(int32_t channelCount)
    : TypedBaseFilter<double>(channelCount, channelCount), channels(static_cast<size_t>(outputPortCount)) {
  UpdateDerived();
}

void GainGateFilter::SetThreshold(double db) {
  if (!std::isfinite(db)) throw std::out_of_range("Threshold must be a finite value in dB");
  threshold = db;
  UpdateDerived();
}

void GainGateFilter::SetHysteresis(double db) {
  if (!(db >= 0.0 && std::isfinite(db))) throw std::out_of_range("Hysteresis must be a positive value in dB");
  hysteresis = db;
  UpdateDerived();
}

void GainGateFilter::SetRange(double db) {
  // The negated test refuses NaN, while minus infinity passes and ends as gain 0 in UpdateDerived.
  if (!(db <= 0.0)) throw std::out_of_range("Range must be a value in dB at or below 0");
  range = db;
  UpdateDerived();
}

void GainGateFilter::SetAttack(double ms) {
  if (!(ms > 0.0 && std::isfinite(ms)))
    throw std::out_of_range("Attack time must be strictly positive value");
  attack = ms;
  UpdateDerived();
}

void GainGateFilter::SetHold(double ms) {
  if (!(ms >= 0.0 && std::isfinite(ms))) throw std::out_of_range("Hold time must be a positive value");
  hold = ms;
  UpdateDerived();
}

void GainGateFilter::SetRelease(double ms) {
  if (!(ms > 0.0 && std::isfinite(ms)))
    throw std::out_of_range("Release time must be strictly positive value");
  release = ms;
  UpdateDerived();
}

void GainGateFilter::SetMode(Mode m) {
  if (m != Mode::Gate && m != Mode::Duck) throw std::out_of_range("Gate mode must be Gate or Duck");
  mode = m;
}

// Leaves the channels to the next ComputeBlock, because the closed gain depends on the mode and
// range in force then.
void GainGateFilter::ResetState() { primed = false; }

void GainGateFilter::ReserveBlockSize(int64_t size) {
  TypedBaseFilter<double>::ReserveBlockSize(size);
  if (channels.size() != static_cast<size_t>(outputPortCount)) {
    // A new channel count starts every channel closed.
    channels.resize(static_cast<size_t>(outputPortCount));
    primed = false;
  }
}

void GainGateFilter::ClearHistory() {
  TypedBaseFilter<double>::ClearHistory();
  ResetState();
}

void GainGateFilter::SamplingRatesChanged() { UpdateDerived(); }

void GainGateFilter::UpdateDerived() {
  const double rate = outputSamplingRate;
  // Powers divide dB by 10, the range gain by 20: -40 dB with 3 dB hysteresis opens at 1e-4 and
  // closes below about 5.01e-5.
  openPower = std::pow(10.0, threshold / 10.0);
  closePower = std::pow(10.0, (threshold - hysteresis) / 10.0);
  rangeGain = range <= silentRange ? 0.0 : std::pow(10.0, range / 20.0);
  // Far beyond any hold a host could ask for, and still an exact integer in a double.
  holdSamples = static_cast<int64_t>(std::min(std::round(hold * 0.001 * rate), 9.0e15));
  attackFactor = SmoothingFactor(attack, rate);
  releaseFactor = SmoothingFactor(release, rate);
}

void GainGateFilter::ComputeBlock(int64_t size) {
  const double openGain = mode == Mode::Gate ? 1.0 : rangeGain;
  const double closedGain = mode == Mode::Gate ? rangeGain : 1.0;
  // g = f g + (1 - f) target: one product and one sum on the path from one gain to the next.
  const double openStep = (1.0 - attackFactor) * openGain;
  const double closedStep = (1.0 - releaseFactor) * closedGain;
  if (!primed) {
    for (Channel& ch : channels) ch = Channel{State::Closed, 0, closedGain};
    primed = true;
  }
  for (int32_t c = 0; c < outputPortCount; ++c) {
    const double* x = inputBlock[static_cast<size_t>(c)];
    double* y = outputBlock[static_cast<size_t>(c)];
    Channel ch = channels[static_cast<size_t>(c)];
    for (int64_t k = 0; k < size; ++k) {
      const double level = x[k];
      const bool loud = !(level < openPower);
      switch (ch.state) {
        case State::Closed:
        case State::Closing:
        case State::Hold:
          if (loud) ch.state = State::Opening;
          break;
        case State::Opening:
        case State::Open:
          // A level between the two powers changes nothing. Opening may enter Hold before the gain
          // has arrived; it then keeps moving to the open gain.
          if (level < closePower) {
            ch.state = State::Hold;
            ch.holdLeft = holdSamples;
          }
          break;
      }
      // Runs in the same sample that entered Hold, so that sample counts: with holdSamples 2 it
      // and the next stay open and the third starts Closing; with 0 closing starts at once.
      if (ch.state == State::Hold) {
        if (ch.holdLeft == 0)
          ch.state = State::Closing;
        else
          --ch.holdLeft;
      }
      const bool openSide = IsOpenSide(ch.state);
      const double target = openSide ? openGain : closedGain;
      double g = openSide ? attackFactor * ch.gain + openStep : releaseFactor * ch.gain + closedStep;
      // In Hold only the gain settles; the state waits for the counter or a loud sample.
      if (std::fabs(g - target) < 1e-9) {
        g = target;
        if (ch.state == State::Opening)
          ch.state = State::Open;
        else if (ch.state == State::Closing)
          ch.state = State::Closed;
      }
      ch.gain = g;
      y[k] = g;
    }
    channels[static_cast<size_t>(c)] = ch;
  }
}

}  // namespace Oru
