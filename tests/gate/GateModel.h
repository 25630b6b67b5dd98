// An independent per-sample model of the gate as its users are promised it
// behaves, for the module tests to compare against: the key filters (RBJ
// Butterworth, direct form I), the detector (peak, or a 10 ms mean of
// squares), the stereo link in dB, the state machine with hysteresis and hold,
// the one-pole gain smoother, the lookahead delay, Mix and Output with their
// 5 ms straight-line fades, Key listen. One frame at a time, no blocks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace OruGateTest {

struct Settings {
  double threshold = -40.0, hysteresis = 3.0, range = -80.0, attack = 0.5, hold = 50.0, release = 150.0;
  double lookahead = 0.0;
  bool rms = false, external = false;
  double highPass = 20.0, lowPass = 20000.0;
  bool listen = false, duck = false;
  double link = 100.0, mix = 100.0, output = 0.0;
};

class Model {
public:
  Model(double rate, int channels) : fs(rate), n(channels), ch(static_cast<size_t>(channels)) {
    for (Channel& c : ch) c.line.assign(static_cast<size_t>(std::lround(0.010 * fs)) + 1, 0.0);
    Set(Settings{}, true);
  }

  // New settings; `snap` as at the start of processing, else Mix and Output fade.
  void Set(const Settings& s, bool snap = false) {
    p = s;
    HighPassCoefficients(p.highPass, hp);
    LowPassCoefficients(p.lowPass, lp);
    const double mixTarget = p.mix / 100.0, outTarget = std::pow(10.0, p.output / 20.0);
    if (snap) {
      mix = Fade{mixTarget, mixTarget, 0.0, 0};
      out = Fade{outTarget, outTarget, 0.0, 0};
    } else {
      mix.To(mixTarget, FadeLength());
      out.To(outTarget, FadeLength());
    }
  }
  int Latency() const { return static_cast<int>(std::lround(p.lookahead * 0.001 * fs)); }

  // One frame: main[c] and key[c] in (key only read with an external key), y[c] out.
  void Frame(const double* main, const double* key, double* y) {
    double levels[2] = {0.0, 0.0};
    double filtered[2] = {0.0, 0.0};
    for (int c = 0; c < n; ++c) {
      Channel& s = ch[static_cast<size_t>(c)];
      const double x = p.external ? key[c] : main[c];
      filtered[c] = Biquad(lp, s.lp, Biquad(hp, s.hp, x));
      const double a = std::exp(-1.0 / (0.010 * fs));
      if (Usable(filtered[c])) s.mean = (1.0 - a) * filtered[c] * filtered[c] + a * s.mean;
      const double peak = Usable(filtered[c]) ? filtered[c] * filtered[c] : 1.0;
      levels[c] = p.rms ? (Usable(filtered[c]) ? s.mean : 1.0) : peak;
    }
    const double loudest = n == 2 ? std::max(levels[0], levels[1]) : levels[0];
    const double link = p.link / 100.0;
    const double m = mix.Next(), g = out.Next();
    for (int c = 0; c < n; ++c) {
      Channel& s = ch[static_cast<size_t>(c)];
      double level = levels[c];
      if (link >= 1.0)
        level = loudest;
      else if (link > 0.0)
        level = std::pow(std::max(loudest, 1e-12), link) * std::pow(std::max(level, 1e-12), 1.0 - link);
      const double gain = Gain(s, level);
      lowestGain = std::min(lowestGain, gain);
      // The delay line: the sample `Latency()` frames ago.
      s.line[s.at] = main[c];
      const size_t size = s.line.size();
      const double dry = s.line[(s.at + size - static_cast<size_t>(Latency())) % size];
      s.at = (s.at + 1) % size;
      const double gated = std::isfinite(dry) ? gain * dry : 0.0;
      double v = p.listen ? filtered[c] : (m * gated + (1.0 - m) * dry) * g;
      y[c] = std::isfinite(v) ? v : 0.0;
    }
  }

  double lowestGain = 1.0;

private:
  struct Coefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    bool off = true;
  };
  struct History {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  struct Channel {
    History hp, lp;
    double mean = 0.0;
    int state = 0;  // 0 closed, 1 open side (opening, open), 2 hold
    int64_t holdLeft = 0;
    double gain = -1.0;  // below 0: not started, begins at the closed gain
    std::vector<double> line;
    size_t at = 0;
  };
  struct Fade {
    double value, target, step;
    int left;
    void To(double t, int samples) {
      if (t == target) return;
      target = t;
      left = samples;
      step = (target - value) / samples;
    }
    double Next() {
      if (left > 0) value = --left == 0 ? target : value + step;
      return value;
    }
  };

  static bool Usable(double x) { return x >= -1e4 && x <= 1e4; }
  int FadeLength() const { return std::max(1, static_cast<int>(std::lround(0.005 * fs))); }

  void Design(double f, bool high, Coefficients& k) const {
    k.off = high ? f <= 20.0 : f >= 20000.0;
    const double w = 2.0 * 3.14159265358979323846 * std::min(f, 0.49 * fs) / fs;
    const double c = std::cos(w), alpha = std::sin(w) / (2.0 * std::sqrt(0.5)), a0 = 1.0 + alpha;
    k.b0 = (high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0) / a0;
    k.b1 = (high ? -(1.0 + c) : 1.0 - c) / a0;
    k.b2 = k.b0;
    k.a1 = -2.0 * c / a0;
    k.a2 = (1.0 - alpha) / a0;
  }
  void HighPassCoefficients(double f, Coefficients& k) const { Design(f, true, k); }
  void LowPassCoefficients(double f, Coefficients& k) const { Design(f, false, k); }

  static double Biquad(const Coefficients& k, History& h, double x) {
    if (k.off) return x;
    if (!Usable(x)) {
      const double y = k.b1 * h.x1 + k.b2 * h.x2 - k.a1 * h.y1 - k.a2 * h.y2;
      h.x2 = h.x1;
      h.x1 = 0.0;
      h.y2 = h.y1;
      h.y1 = y;
      return x;
    }
    const double y = k.b0 * x + k.b1 * h.x1 + k.b2 * h.x2 - k.a1 * h.y1 - k.a2 * h.y2;
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
  }

  double Gain(Channel& s, double level) const {
    const double rangeGain = p.range <= -100.0 ? 0.0 : std::pow(10.0, p.range / 20.0);
    const double openGain = p.duck ? rangeGain : 1.0, closedGain = p.duck ? 1.0 : rangeGain;
    if (s.gain < 0.0) s.gain = closedGain;
    const bool loud = !(level < std::pow(10.0, p.threshold / 10.0));
    const bool quiet = level < std::pow(10.0, (p.threshold - p.hysteresis) / 10.0);
    if (s.state != 1 && loud)
      s.state = 1;
    else if (s.state == 1 && quiet) {
      s.state = 2;
      s.holdLeft = std::llround(p.hold * 0.001 * fs);
    }
    if (s.state == 2) {
      if (s.holdLeft == 0)
        s.state = 0;
      else
        --s.holdLeft;
    }
    const bool open = s.state != 0;
    const double target = open ? openGain : closedGain;
    const double f = std::exp(-1.0 / ((open ? p.attack : p.release) * 0.001 * fs));
    s.gain = target + f * (s.gain - target);
    if (std::fabs(s.gain - target) < 1e-9) s.gain = target;
    return s.gain;
  }

  double fs;
  int n;
  Settings p;
  Coefficients hp, lp;
  Fade mix{1.0, 1.0, 0.0, 0}, out{1.0, 1.0, 0.0, 0};
  std::vector<Channel> ch;
};

}  // namespace OruGateTest
