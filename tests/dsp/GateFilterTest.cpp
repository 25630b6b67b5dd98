// The gate's filters, each alone between a pointer source and sink, against per-sample models
// written from the behaviour (not from the filter code), then a few behaviours of the chain.
#include "dsp/BiquadFilter.h"
#include "dsp/DelayLineFilter.h"
#include "dsp/GainGateFilter.h"
#include "dsp/InPointerFilter.h"
#include "dsp/LevelDetectorFilter.h"
#include "dsp/OutPointerFilter.h"
#include "dsp/StereoLinkFilter.h"
#include "tools/testbed/GateGraph.h"
#include "tests/dsp/TestFilters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using Oru::BiquadFilter;
using Oru::GainGateFilter;
using Oru::LevelDetectorFilter;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kPi = 3.141592653589793;
const int32_t kRates[] = {44100, 48000, 96000, 192000};
// Results must not depend on how the signal is cut. Size 1 puts a boundary at every sample, 37
// puts boundaries at uneven places, and 4096 is long enough that some signals here fit in a single
// block.
const int64_t kBlocks[] = {1, 37, 512, 4096};

// A seeded generator, so a given seed yields the same test signal on every run and platform. Its
// modulus is the natural wrap of uint32_t at 2^32.
struct Lcg {
  uint32_t state;
  double Uniform()  // [0, 1)
  {
    state = state * 1664525u + 1013904223u;
    // Dropping the 8 low bits, the least random ones in such a generator, leaves 24 bits. Dividing
    // by 2^24 = 16777216 is exact in a double and stays below 1.
    return static_cast<double>(state >> 8) / 16777216.0;
  }
};

// Pulls planar `input` (inputs x length) through f in blocks of `block` samples at `rate`;
// before(done) runs before every block, so a test can change settings at a block boundary.
std::vector<double> RunFilter(Oru::BaseFilter& f, const std::vector<double>& input, int32_t inputs,
                              int32_t outputs, int32_t rate, int64_t block,
                              const std::function<void(int64_t)>& before = nullptr) {
  // The length is per channel, so input must hold a whole multiple of inputs.
  const auto length = static_cast<int64_t>(input.size()) / inputs;
  // The source and sink start without memory and get their pointers before each pull. They live
  // for this call alone, so f is linked anew on each run.
  Oru::InPointerFilter in(nullptr, inputs, 0, false);
  Oru::OutPointerFilter out(nullptr, outputs, 0, false);
  for (int32_t c = 0; c < inputs; ++c) f.SetInputPort(c, &in, c);
  for (int32_t c = 0; c < outputs; ++c) out.SetInputPort(c, &f, c);
  OruTest::SetRates(rate, in, out);
  // The rates reach f here, after the caller has chosen its settings, so a filter whose
  // coefficients depend on the rate must work them out from this one.
  f.SetInputSamplingRate(rate);
  f.SetOutputSamplingRate(rate);

  std::vector<double> result(static_cast<size_t>(length * outputs));
  std::vector<double> chunkIn, chunkOut;
  for (int64_t done = 0; done < length; done += block) {
    // The last block may be shorter: 4800 samples in blocks of 512 make nine full blocks and one
    // of 192.
    const int64_t size = std::min(block, length - done);
    if (before) before(done);
    chunkIn.assign(static_cast<size_t>(size * inputs), 0.0);
    // A chunk is planar with its own stride: channel c starts at c * size in the chunk but at c *
    // length in the whole signal. The copy back below undoes the same mapping.
    for (int32_t c = 0; c < inputs; ++c)
      for (int64_t k = 0; k < size; ++k) chunkIn[c * size + k] = input[c * length + done + k];
    chunkOut.assign(static_cast<size_t>(size * outputs), 0.0);
    in.SetPointer(chunkIn.data(), size);
    out.SetPointer(chunkOut.data(), size);
    out.Process(size);
    for (int32_t c = 0; c < outputs; ++c)
      for (int64_t k = 0; k < size; ++k) result[c * length + done + k] = chunkOut[c * size + k];
  }
  return result;
}

// NaN does not equal itself, so a NaN that was passed through needs the second test. Zeros of
// either sign count as equal.
bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The models' rule for garbage: not finite, or more than 1e4 in magnitude. The noise used here
// stays within 1 and the planted 1e200 lies far beyond, so no test sample comes near the limit.
bool Bad(double x) { return !std::isfinite(x) || std::fabs(x) > 1e4; }

// White noise of the given amplitude with non-finite and huge samples sprinkled in.
std::vector<double> NoisyInput(int64_t n, double amplitude, uint32_t seed, bool withGarbage) {
  Lcg r{seed};
  std::vector<double> x(static_cast<size_t>(n));
  const double garbage[] = {kNaN, kInf, -kInf, 1e200, -1e200};
  for (int64_t k = 0; k < n; ++k) {
    // The draw is made even where garbage replaces it, so the other samples are the same with and
    // without garbage.
    x[k] = amplitude * (2.0 * r.Uniform() - 1.0);
    // Sample 500 becomes NaN, 1497 plus infinity, 2494 minus infinity, and so on through the five
    // kinds. The spacing of 997 makes them fall at varying places within a block.
    if (withGarbage && k % 997 == 500) x[k] = garbage[(k / 997) % 5];
  }
  return x;
}

// One setter call that must be refused, with the getter that shows whether the old value survived.
// Values go through double, so callers cast modes and sample counts.
struct RefusedSetting {
  const char* name;
  std::function<void()> set;
  std::function<double()> get;
  const char* text;
};

// Requires an std::out_of_range with exactly this text and an unchanged value. The final
// comparison catches a setter that stores first and throws afterwards; a stored NaN fails it too,
// as NaN equals nothing.
void ExpectRefused(const RefusedSetting& r) {
  SCOPED_TRACE(r.name);
  const double before = r.get();
  try {
    r.set();
    ADD_FAILURE() << "accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), r.text);
  }
  EXPECT_EQ(r.get(), before);
}

// ---- biquad: the bilinear transform of the analog Butterworth 1 / (s^2 + sqrt(2) s + 1),
// prewarped at the cutoff, as the difference equation over the past inputs and outputs.
struct BiquadModel {
  // Until Design runs these values pass the input straight through: b0 is 1 and the other terms
  // vanish.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  std::vector<double> xs, ys;  // the inputs as the recursion sees them, and its outputs

  // Both shapes share the denominator and differ in the b terms. At a cutoff of rate / 4, K is 1
  // and norm 0.2929, so the low-pass gets b = 0.2929, 0.5858, 0.2929, a1 = 0 and a2 = 0.1716, a
  // gain of 1 at DC. The past in xs and ys is left alone, so a redesign in mid-stream carries on
  // from the same signal.
  void Design(bool highPass, double fc, double rate) {
    const double K = std::tan(kPi * fc / rate);
    const double norm = 1.0 / (1.0 + std::sqrt(2.0) * K + K * K);
    b0 = highPass ? norm : K * K * norm;
    b1 = highPass ? -2.0 * b0 : 2.0 * b0;
    b2 = b0;
    a1 = 2.0 * (K * K - 1.0) * norm;
    a2 = (1.0 - std::sqrt(2.0) * K + K * K) * norm;
  }

  double Step(double x) {
    const size_t k = xs.size();
    // Garbage enters the recursion as 0, because a NaN or infinity stored here would reach later
    // outputs through the feedback terms.
    xs.push_back(Bad(x) ? 0.0 : x);
    // Samples before the start of the stream count as 0. The index k is the sample now being
    // computed, and ys holds k values until the push below.
    auto past = [](const std::vector<double>& v, size_t k_, size_t back) {
      return k_ >= back ? v[k_ - back] : 0.0;
    };
    ys.push_back(b0 * xs[k] + b1 * past(xs, k, 1) + b2 * past(xs, k, 2) - a1 * past(ys, k, 1) -
                 a2 * past(ys, k, 2));
    // A garbage sample comes out as it went in, while ys keeps the clean result for the samples
    // that follow.
    return Bad(x) ? x : ys[k];
  }
};

double ButterworthDb(bool highPass, double fc, double f, double rate) {
  // The bilinear transform bends the frequency axis, so the ratio is taken between the warped
  // frequencies. At the cutoff r is 1 and both shapes give -3.01 dB; with r = 0.5 the high-pass
  // gives about -12.3 dB.
  const double r = std::tan(kPi * f / rate) / std::tan(kPi * fc / rate);
  const double low = 1.0 / std::sqrt(1.0 + std::pow(r, 4));
  return 20.0 * std::log10(highPass ? r * r * low : low);
}

// Amplitude of the component at f, from the correlation with a sine and a cosine.
double AmplitudeAt(const std::vector<double>& y, size_t from, double f, double rate) {
  // Over whole periods each sum averages to half the amplitude times the cosine or sine of the
  // phase. The hypotenuse removes the phase and the factor 2 restores the amplitude, while samples
  // before from are skipped as settling time.
  double s = 0, c = 0;
  for (size_t k = from; k < y.size(); ++k) {
    s += y[k] * std::sin(2 * kPi * f * k / rate);
    c += y[k] * std::cos(2 * kPi * f * k / rate);
  }
  return 2.0 * std::hypot(s, c) / static_cast<double>(y.size() - from);
}

}  // namespace

TEST(BiquadFilter, MatchesTheBilinearButterworthPerSample) {
  struct Case {
    BiquadFilter::Shape shape;
    double first, second;  // cutoff before and after a change at mid-stream
  };
  const Case cases[] = {{BiquadFilter::Shape::HighPass, 100.0, 1500.0},
                        {BiquadFilter::Shape::HighPass, 2000.0, 25.0},
                        {BiquadFilter::Shape::LowPass, 5000.0, 1000.0},
                        {BiquadFilter::Shape::LowPass, 19000.0, 8000.0}};
  for (const Case& cs : cases)
    for (int32_t rate : kRates)
      for (int64_t block : kBlocks) {
        SCOPED_TRACE(std::to_string(cs.first) + " Hz, " + std::to_string(rate) + ", block " +
                     std::to_string(block));
        const bool hp = cs.shape == BiquadFilter::Shape::HighPass;
        const int64_t n = rate / 10;
        const std::vector<double> x = NoisyInput(n, 0.5, 7, true);
        // RunFilter calls back at block starts, so the midpoint is rounded down to one: at 48000
        // Hz, 2400 becomes 2048 with blocks of 512. With blocks of 4096 it becomes 0, and the
        // second cutoff holds from the start.
        const int64_t change = n / 2 / block * block;

        BiquadFilter f(1, cs.shape);
        f.SetFrequency(cs.first);
        const std::vector<double> y = RunFilter(f, x, 1, 1, rate, block, [&](int64_t done) {
          if (done == change) f.SetFrequency(cs.second);
        });

        BiquadModel m;
        m.Design(hp, cs.first, rate);
        for (int64_t k = 0; k < n; ++k) {
          // The model changes its coefficients at the same sample and keeps its past, so a filter
          // that cleared its state on a new cutoff would drift from it here.
          if (k == change) m.Design(hp, cs.second, rate);
          const double expected = m.Step(x[k]);
          if (Bad(x[k]))
            ASSERT_TRUE(Same(y[k], x[k])) << k;
          else
            ASSERT_NEAR(y[k], expected, 1e-9 * (1.0 + std::fabs(expected))) << k;
        }
      }
}

TEST(BiquadFilter, MagnitudeFollowsTheButterworthResponse) {
  for (int32_t rate : kRates) {
    // 50 Hz under a 100 Hz high-pass is the mains hum a key filter is for.
    struct Probe {
      BiquadFilter::Shape shape;
      double cutoff;
      double tones[3];
    };
    const Probe probes[] = {{BiquadFilter::Shape::HighPass, 100.0, {50.0, 100.0, 400.0}},
                            {BiquadFilter::Shape::LowPass, 5000.0, {2500.0, 5000.0, 10000.0}}};
    for (const Probe& p : probes)
      for (double tone : p.tones) {
        SCOPED_TRACE(std::to_string(rate) + ": " + std::to_string(p.cutoff) + " Hz at " +
                     std::to_string(tone));
        const bool hp = p.shape == BiquadFilter::Shape::HighPass;
        // One second of a tone at a whole, even number of Hz, so the second half measured below
        // holds whole periods too: 25 of them at 50 Hz. The first half lets the filter settle.
        std::vector<double> x(static_cast<size_t>(rate));
        for (size_t k = 0; k < x.size(); ++k) x[k] = 0.5 * std::sin(2 * kPi * tone * k / rate);
        BiquadFilter f(1, p.shape);
        f.SetFrequency(p.cutoff);
        const std::vector<double> y = RunFilter(f, x, 1, 1, rate, 512);
        const double db = 20.0 * std::log10(AmplitudeAt(y, x.size() / 2, tone, rate) / 0.5);
        EXPECT_NEAR(db, ButterworthDb(hp, p.cutoff, tone, rate), 0.5);
      }
  }
}

TEST(BiquadFilter, OffSettingsPassTheInputBitForBit) {
  const std::vector<double> x = NoisyInput(3000, 0.9, 3, true);
  BiquadFilter hp(1, BiquadFilter::Shape::HighPass), lp(1, BiquadFilter::Shape::LowPass);
  BiquadFilter hpSet(1, BiquadFilter::Shape::HighPass), lpSet(1, BiquadFilter::Shape::LowPass);
  // Going through 500 Hz first shows that returning to the end of the band, 20 Hz for the
  // high-pass and 20000 for the low-pass, leaves nothing of the earlier design behind.
  hpSet.SetFrequency(500);
  hpSet.SetFrequency(20);
  lpSet.SetFrequency(500);
  lpSet.SetFrequency(20000);
  for (BiquadFilter* f : {&hp, &lp, &hpSet, &lpSet}) {
    EXPECT_TRUE(f->IsPassThrough());
    const std::vector<double> y = RunFilter(*f, x, 1, 1, 44100, 37);
    // Off means untouched, garbage included, so the comparison has no tolerance.
    for (size_t k = 0; k < x.size(); ++k) ASSERT_TRUE(Same(y[k], x[k])) << k;
  }
  BiquadFilter on(1, BiquadFilter::Shape::LowPass);
  // One hertz inside the end of the band is already a working filter.
  on.SetFrequency(19999.0);
  EXPECT_FALSE(on.IsPassThrough());
}

TEST(BiquadFilter, SwitchingOnContinuesFromTheRecentSignal) {
  // A DC key through an off high-pass that is then switched on: the state holds the DC, so the
  // filter starts at the input level and decays, instead of jumping from zero.
  const std::vector<double> x(4000, 0.5);
  BiquadFilter f(1, BiquadFilter::Shape::HighPass);
  const std::vector<double> y = RunFilter(f, x, 1, 1, 48000, 512, [&](int64_t done) {
    // 1024 is a multiple of the block size 512. The callback sees multiples of 512 alone, so
    // another value would not match and the filter would stay off.
    if (done == 1024) f.SetFrequency(200.0);
  });
  EXPECT_EQ(y[1023], 0.5);
  EXPECT_NEAR(y[1024], 0.5, 0.05);
  EXPECT_LT(std::fabs(y[1024] - y[1023]), 0.05);
  // The remaining 2975 samples are about 62 ms, many time constants of a 200 Hz high-pass, so the
  // DC must be gone by then.
  EXPECT_NEAR(y.back(), 0.0, 1e-6);
}

TEST(BiquadFilter, FrequencyOutsideTheAudioBandIsRefused) {
  BiquadFilter f(1, BiquadFilter::Shape::HighPass);
  f.SetFrequency(300);
  // The ends 20 and 20000 are legal; these lie just outside or far off. NaN makes every ordered
  // comparison false, so a check that merely asks for too low or too high would let it in.
  for (double hz : {19.99, 20000.01, 0.0, -100.0, kNaN, kInf})
    ExpectRefused({"frequency", [&] { f.SetFrequency(hz); }, [&] { return f.GetFrequency(); },
                   "Frequency must be between 20 and 20000 Hz"});
  EXPECT_EQ(f.GetFrequency(), 300.0);
}

TEST(DelayLineFilter, DelaysExactlyAndKeepsHistoryAcrossDelayChanges) {
  for (int32_t rate : kRates)
    for (int64_t block : kBlocks) {
      const int64_t maximum = OruTest::LookaheadSamples(10.0, rate);
      // Each pair is the delay before and after the change: none at all, a short one that grows,
      // half the maximum growing to the whole, and the maximum dropping to none.
      const int64_t delays[][2] = {
          {0, 0}, {1, 37}, {OruTest::LookaheadSamples(5.0, rate), maximum}, {maximum, 0}};
      for (const auto& d : delays) {
        SCOPED_TRACE(std::to_string(rate) + ", block " + std::to_string(block) + ", delay " +
                     std::to_string(d[0]) + " then " + std::to_string(d[1]));
        // Long enough for the longest delay to fill and then show real samples on both sides of a
        // change near the middle.
        const int64_t n = 3 * maximum + 1000;
        const std::vector<double> x = NoisyInput(n, 1.0, 11, true);
        const int64_t change = n / 2 / block * block;
        Oru::DelayLineFilter f(1, maximum);
        f.SetDelay(d[0]);
        const std::vector<double> y = RunFilter(f, x, 1, 1, rate, block, [&](int64_t done) {
          if (done == change) f.SetDelay(d[1]);
        });
        for (int64_t k = 0; k < n; ++k) {
          // From the change on, the output is read at the new distance at once. Growing from 1 to
          // 37 needs input up to 37 samples old, so the line must store the maximum history
          // whatever delay is in use. Positions before the start read as 0.
          const int64_t from = k - (k < change ? d[0] : d[1]);
          ASSERT_TRUE(Same(y[k], from >= 0 ? x[from] : 0.0)) << k;
        }
      }
    }
}

TEST(DelayLineFilter, StereoChannelsAndSettings) {
  std::vector<double> x(2 * 600);
  for (size_t k = 0; k < 600; ++k) {
    // Values start at 1, so no real sample can pass for the initial silence, and the right channel
    // is negative, so swapped channels would show.
    x[k] = static_cast<double>(k + 1);
    x[600 + k] = -static_cast<double>(k + 1);
  }
  Oru::DelayLineFilter f(2, 100);
  f.SetDelay(100);
  const std::vector<double> y = RunFilter(f, x, 2, 2, 48000, 64);
  for (size_t k = 0; k < 600; ++k) {
    ASSERT_EQ(y[k], k < 100 ? 0.0 : x[k - 100]);
    ASSERT_EQ(y[600 + k], k < 100 ? 0.0 : x[600 + k - 100]);
  }

  f.SetDelay(40);
  // The maximum is 100 here, so 101 is one too many; 0 and 100 themselves are legal.
  for (int64_t d : {-1, 101})
    ExpectRefused({"delay", [&] { f.SetDelay(d); }, [&] { return static_cast<double>(f.GetDelay()); },
                   "Delay must be between 0 and the maximum delay"});
  ExpectRefused({"maximum", [&] { f.SetMaximumDelay(-1); },
                 [&] { return static_cast<double>(f.GetMaximumDelay()); },
                 "Maximum delay must be a positive number of samples"});
  // Lowering the maximum below the delay in use pulls the delay down with it, from 40 to 10,
  // instead of refusing.
  f.SetMaximumDelay(10);
  EXPECT_EQ(f.GetDelay(), 10);
}

TEST(LevelDetectorFilter, PeakAndRmsMatchTheModelAndIgnoreGarbage) {
  for (int32_t rate : kRates)
    for (int64_t block : kBlocks)
      for (auto first : {LevelDetectorFilter::Mode::Peak, LevelDetectorFilter::Mode::Rms}) {
        SCOPED_TRACE(std::to_string(rate) + ", block " + std::to_string(block));
        const int64_t n = rate / 10;
        const std::vector<double> x = NoisyInput(n, 0.3, 5, true);
        const int64_t change = n / 2 / block * block;
        const auto second = first == LevelDetectorFilter::Mode::Peak ? LevelDetectorFilter::Mode::Rms
                                                                     : LevelDetectorFilter::Mode::Peak;
        LevelDetectorFilter f(1);
        f.SetMode(first);
        const std::vector<double> y = RunFilter(f, x, 1, 1, rate, block, [&](int64_t done) {
          if (done == change) f.SetMode(second);
        });

        // Model: the mean of squares over 10 ms runs in both modes; garbage is full scale.
        const double keep = std::exp(-1.0 / (0.010 * rate));
        double mean = 0.0;
        for (int64_t k = 0; k < n; ++k) {
          const bool rms = (k < change ? first : second) == LevelDetectorFilter::Mode::Rms;
          // Garbage reads as full scale, a power of 1, for that one sample in either mode.
          double expected = 1.0;
          if (!Bad(x[k])) {
            // The mean skips garbage, so a NaN cannot stay in it. It also moves in peak mode, so a
            // switch to RMS goes on from a mean of the recent signal rather than from 0.
            mean += (1.0 - keep) * (x[k] * x[k] - mean);
            expected = rms ? mean : x[k] * x[k];
          }
          ASSERT_NEAR(y[k], expected, 1e-12 + 1e-9 * expected) << k;
        }
      }
}

TEST(LevelDetectorFilter, RmsTimeConstantIsTenMilliseconds) {
  for (int32_t rate : kRates) {
    const std::vector<double> ones(static_cast<size_t>(rate / 10), 1.0);
    LevelDetectorFilter f(1);
    f.SetMode(LevelDetectorFilter::Mode::Rms);
    const std::vector<double> y = RunFilter(f, ones, 1, 1, rate, 512);
    // After one time constant the mean of squares has covered 1 - 1/e of the step.
    EXPECT_NEAR(y[static_cast<size_t>(rate / 100) - 1], 1.0 - std::exp(-1.0), 1e-4) << rate;
  }
  LevelDetectorFilter f(1);
  ExpectRefused({"mode", [&] { f.SetMode(static_cast<LevelDetectorFilter::Mode>(7)); },
                 [&] { return static_cast<double>(f.GetMode()); }, "Detector mode must be Peak or RMS"});
}

TEST(StereoLinkFilter, MixesTheLoudestAndOwnLevelInDb) {
  for (int32_t channels : {2, 3})
    for (double link : {0.0, 0.3, 0.5, 1.0}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, link " + std::to_string(link));
      const int64_t n = 2000;
      std::vector<double> levels(static_cast<size_t>(channels * n));
      Lcg r{static_cast<uint32_t>(channels)};
      // About one level in twenty is exact silence, to reach the floor of the dB conversion; the
      // others are powers between 0 and -90 dB.
      for (double& v : levels) v = r.Uniform() < 0.05 ? 0.0 : std::pow(10.0, -9.0 * r.Uniform());
      Oru::StereoLinkFilter f(channels);
      f.SetLink(link);
      const std::vector<double> y = RunFilter(f, levels, channels, channels, 48000, 37);
      for (int64_t k = 0; k < n; ++k) {
        double loudest = 0;
        for (int32_t c = 0; c < channels; ++c) loudest = std::max(loudest, levels[c * n + k]);
        for (int32_t c = 0; c < channels; ++c) {
          const double own = levels[c * n + k];
          // At the ends of the link range the level is taken as it is, without a trip through dB,
          // so silence stays exactly 0 there.
          double expected = link == 0.0 ? own : loudest;
          if (link > 0.0 && link < 1.0) {
            // The floor of 1e-12, which is -120 dB, keeps the logarithm finite for silence. With
            // the loudest at 1, an own level of 1e-4 and a link of 0.5, the mean of 0 and -40 dB
            // is -20 dB, a power of 0.01.
            const double dbMax = 10 * std::log10(std::max(loudest, 1e-12));
            const double dbOwn = 10 * std::log10(std::max(own, 1e-12));
            expected = std::pow(10.0, (link * dbMax + (1 - link) * dbOwn) / 10);
          }
          ASSERT_NEAR(y[c * n + k], expected, 1e-9 * expected) << c << " @ " << k;
        }
      }
    }
  // A NaN level, read as loud by the gate, reaches every linked channel.
  Oru::StereoLinkFilter nan(2);
  // The input is planar: channel 0 is NaN then 0.5, channel 1 is 0.1 then 0.2. No link is set, and
  // the results expect a new filter to be fully linked: both channels get NaN in the first frame
  // and 0.5 in the second.
  const std::vector<double> y = RunFilter(nan, {kNaN, 0.5, 0.1, 0.2}, 2, 2, 48000, 2);
  EXPECT_TRUE(std::isnan(y[0]) && std::isnan(y[2]));
  EXPECT_EQ(y[1], 0.5);
  EXPECT_EQ(y[3], 0.5);

  Oru::StereoLinkFilter f(2);
  f.SetLink(0.25);
  for (double v : {-0.01, 1.01, kNaN})
    ExpectRefused(
        {"link", [&] { f.SetLink(v); }, [&] { return f.GetLink(); }, "Stereo link must be between 0 and 1"});
}

namespace {

// Threshold, hysteresis and range are in dB; attack, hold and release are in milliseconds.
struct GateCase {
  double threshold, hysteresis, range, attack, hold, release;
  GainGateFilter::Mode mode;
};

void Configure(GainGateFilter& g, const GateCase& s) {
  g.SetThreshold(s.threshold);
  g.SetHysteresis(s.hysteresis);
  g.SetRange(s.range);
  g.SetAttack(s.attack);
  g.SetHold(s.hold);
  g.SetRelease(s.release);
  g.SetMode(s.mode);
}

// The gate as described: levels in dB, the hold as a time at which the gate closes.
struct GateModel {
  GateCase s;
  double rate;
  // These fields outlive a change of s, so new settings meet a gate that may be open, holding or
  // halfway through a fade.
  bool open = false, holding = false, started = false;
  int64_t closeAt = 0;
  double gain = 0.0;

  double Step(int64_t k, double power) {
    // NaN becomes plus infinity and so opens the gate; a power of 0 becomes minus infinity, below
    // any finite threshold.
    const double level = std::isnan(power) ? kInf : (power > 0 ? 10.0 * std::log10(power) : -kInf);
    // With a threshold of -40 and a hysteresis of 3, the gate opens at -40 and starts its hold
    // below -43. A level of -41 changes nothing: an open gate stays open and a running hold keeps
    // running. Reaching the threshold again cancels the hold.
    if (level >= s.threshold) {
      open = true;
      holding = false;
    } else if (open && !holding && level < s.threshold - s.hysteresis) {
      holding = true;
      // The closing time is fixed once, when the hold begins, and a key that stays low does not
      // push it back. A hold of 50 ms at 48000 Hz closes 2400 samples after k.
      closeAt = k + static_cast<int64_t>(std::lround(s.hold * 0.001 * rate));
    }
    // Tested after the hold is started, so a hold of 0 closes the gate on the very sample that
    // fell below the lower threshold.
    if (holding && k >= closeAt) open = holding = false;
    // A range of -100 dB or lower means true silence rather than a gain of 1e-5.
    const double rangeGain = s.range <= -100.0 ? 0.0 : std::pow(10.0, s.range / 20.0);
    const bool duck = s.mode == GainGateFilter::Mode::Duck;
    // Ducking swaps the two targets: the gain drops to the range while the key is loud and returns
    // to 1 when it is quiet.
    const double whenOpen = duck ? rangeGain : 1.0;
    const double whenClosed = duck ? 1.0 : rangeGain;
    if (!started) {
      // The first sample starts from the resting gain, so a closed gate does not fade in or out at
      // the start of the stream.
      gain = whenClosed;
      started = true;
    }
    // The choice follows the gate and not the direction of the gain, so in duck mode the attack
    // time governs the fall and the release time the rise.
    const double ms = open ? s.attack : s.release;
    gain += ((open ? whenOpen : whenClosed) - gain) * (1.0 - std::exp(-1.0 / (ms * 0.001 * rate)));
    return gain;
  }
};

// Key levels as powers: stretches of 0.2 ... 40 ms at random levels from -90 to 0 dB with a
// +-0.5 dB jitter, some silent, and a few NaN samples.
std::vector<double> KeyLevels(int32_t rate, double seconds, uint32_t seed) {
  Lcg r{seed};
  std::vector<double> p(static_cast<size_t>(seconds * rate));
  size_t k = 0;
  while (k < p.size()) {
    // The added 1 keeps a stretch from being empty, so the outer loop moves on each time round.
    const auto length = static_cast<size_t>((0.2 + 40.0 * r.Uniform()) * 0.001 * rate) + 1;
    const bool silent = r.Uniform() < 0.15;
    const double db = -90.0 * r.Uniform();
    for (size_t j = 0; j < length && k < p.size(); ++j, ++k)
      p[k] = silent ? 0.0 : std::pow(10.0, (db + r.Uniform() - 0.5) / 10.0);
  }
  // Planted last, so the NaN samples land in loud, quiet and silent stretches alike. At 44100 Hz
  // and one second they are samples 777, 20788 and 40799.
  for (size_t j = 777; j < p.size(); j += 20011) p[j] = kNaN;
  return p;
}

}  // namespace

TEST(GainGateFilter, MatchesTheModelAcrossRatesBlocksAndSettingChanges) {
  // Each pair holds the settings before and after the change. The second goes from no hysteresis,
  // no hold and the quickest attack to very slow times; the third changes nothing but the mode;
  // the last starts from a range of 0 dB, where open and closed have the same gain.
  const GateCase cases[][2] = {
      {{-40, 3, -80, 0.5, 50, 150, GainGateFilter::Mode::Gate},
       {-30, 6, -60, 2, 10, 40, GainGateFilter::Mode::Gate}},
      {{-20, 0, -100, 0.01, 0, 1, GainGateFilter::Mode::Gate},
       {-50, 20, -100, 100, 300, 5000, GainGateFilter::Mode::Gate}},
      {{-30, 6, -40, 2, 10, 50, GainGateFilter::Mode::Duck},
       {-30, 6, -40, 2, 10, 50, GainGateFilter::Mode::Gate}},
      {{-60, 10, 0, 1, 5, 20, GainGateFilter::Mode::Gate},
       {-60, 10, -20, 1, 5, 20, GainGateFilter::Mode::Duck}},
  };
  for (const auto& cs : cases)
    for (int32_t rate : kRates)
      for (int64_t block : kBlocks) {
        SCOPED_TRACE(std::to_string(cs[0].threshold) + " dB, " + std::to_string(rate) + ", block " +
                     std::to_string(block));
        // The seed depends on the rate alone, so the block sizes at one rate are tested on the
        // same key.
        const std::vector<double> key = KeyLevels(rate, 1.0, static_cast<uint32_t>(rate));
        const auto n = static_cast<int64_t>(key.size());
        const int64_t change = n / 2 / block * block;
        GainGateFilter g(1);
        Configure(g, cs[0]);
        const std::vector<double> y = RunFilter(g, key, 1, 1, rate, block, [&](int64_t done) {
          if (done == change) Configure(g, cs[1]);
        });
        GateModel m{cs[0], static_cast<double>(rate)};
        for (int64_t k = 0; k < n; ++k) {
          // Just the settings are replaced. The open and hold state, a closing time already fixed
          // and the gain carry over, as they must in the filter.
          if (k == change) m.s = cs[1];
          ASSERT_NEAR(y[k], m.Step(k, key[k]), 1e-6) << k;
        }
      }
}

TEST(GainGateFilter, HysteresisStopsChatterOnALevelHoveringAtTheThreshold) {
  // A 1 kHz sine whose RMS level swings +-1 dB around the threshold three times a second.
  for (int32_t rate : kRates)
    for (double hysteresis : {0.0, 3.0}) {
      SCOPED_TRACE(std::to_string(rate) + ", hysteresis " + std::to_string(hysteresis));
      const double threshold = -30.0;
      std::vector<double> x(static_cast<size_t>(2 * rate));
      for (size_t k = 0; k < x.size(); ++k) {
        const double t = static_cast<double>(k) / rate;
        // The level swings between -31 and -29 dB. With 3 dB of hysteresis the gate closes below
        // -33, which the level does not reach, so it opens once. Without it, six swings in two
        // seconds open and close it over and over.
        const double db = threshold + std::sin(2 * kPi * 3.0 * t);
        // The factor sqrt(2) turns the wanted RMS level into the peak of a sine.
        x[k] = std::sqrt(2.0) * std::pow(10.0, db / 20.0) * std::sin(2 * kPi * 1000.0 * t);
      }
      OruTest::GateSettings s;
      s.thresholdDb = threshold;
      s.hysteresisDb = hysteresis;
      // No hold, so that hysteresis alone can prevent the chatter; the short release lets the gain
      // fall far enough between swings to be counted as closed.
      s.holdMs = 0.0;
      s.releaseMs = 5.0;
      s.detector = LevelDetectorFilter::Mode::Rms;
      OruTest::GateGraph graph(rate, 1, s);
      std::vector<double> y(x.size());
      for (size_t k = 0; k < x.size(); k += 512) {
        const int64_t size = std::min<int64_t>(512, static_cast<int64_t>(x.size() - k));
        graph.ProcessBlock(x.data() + k, nullptr, y.data() + k, size);
      }
      // Openings and closings seen in the applied gain, crossing -40 dB halfway to the range.
      int openings = 0, closings = 0;
      bool open = false;
      for (size_t k = 0; k < x.size(); ++k) {
        // Skipped samples leave open as it was, so a zero crossing is not counted as a closing.
        if (std::fabs(x[k]) < 1e-3) continue;  // near a zero crossing the ratio says nothing
        const bool now = std::fabs(y[k] / x[k]) > 0.01;
        openings += now && !open;
        closings += !now && open;
        open = now;
      }
      if (hysteresis > 0) {
        EXPECT_LE(openings, 1);
        EXPECT_LE(closings, 1);
        EXPECT_GE(openings, 1);
      } else {
        EXPECT_GE(openings, 5);
        EXPECT_GE(closings, 5);
      }
    }
}

namespace {

// Runs a gate alone on a key given as powers and returns its gains, in blocks of 512.
std::vector<double> GateGains(GainGateFilter& g, const std::vector<double>& key, int32_t rate) {
  // No detector sits in front, so the key is read directly as power: 1.0 is 0 dB and 0.0 is
  // silence.
  return RunFilter(g, key, 1, 1, rate, 512);
}

}  // namespace

TEST(GainGateFilter, HoldsThenReleasesWithItsTimeConstantToTheRange) {
  struct Case {
    double hold, release, range;
    bool retrigger;  // the key touches the threshold again in the middle of the hold
  };
  const Case cases[] = {{0, 1, -80, false},     {50, 150, -80, false}, {50, 150, -80, true},
                        {2000, 40, -20, false}, {10, 20, -99.9, true}, {5, 5, -6, false}};
  for (int32_t rate : kRates)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(rate) + ": hold " + std::to_string(c.hold) + ", release " +
                   std::to_string(c.release) + ", range " + std::to_string(c.range));
      // 100 ms of loud key is 200 attack time constants at 0.5 ms, so the gain has reached 1
      // before the hold is measured.
      const int64_t loudEnd = rate / 10;
      const int64_t holdSamples = std::lround(c.hold * 0.001 * rate);
      const int64_t tau = std::lround(c.release * 0.001 * rate);
      const int64_t retrigger = loudEnd + holdSamples / 2;
      // The last sample at or above the threshold. The hold counts from the first quiet one after
      // it, so a single loud sample in the middle restarts the whole hold.
      const int64_t lastLoud = c.retrigger ? retrigger : loudEnd - 1;
      // The 30 release time constants at the end bring the gain within about 1e-13 of the range,
      // close enough even for a range of -99.9 dB.
      std::vector<double> key(static_cast<size_t>(lastLoud + 1 + holdSamples + 30 * tau + 100), 0.0);
      for (int64_t k = 0; k < loudEnd; ++k) key[k] = 1.0;
      if (c.retrigger) key[retrigger] = 1.0;
      GainGateFilter g(1);
      Configure(g, {-40, 3, c.range, 0.5, c.hold, c.release, GainGateFilter::Mode::Gate});
      const std::vector<double> y = GateGains(g, key, rate);

      // Open, and still fully open for the whole hold after the last loud sample.
      EXPECT_NEAR(y[loudEnd - 1], 1.0, 1e-9);
      int64_t firstFall = -1;
      for (size_t k = static_cast<size_t>(loudEnd); k < y.size() && firstFall < 0; ++k)
        if (y[k] < 1.0 - 1e-9) firstFall = static_cast<int64_t>(k);
      // At 48000 Hz with a hold of 50 ms the gain first falls at 4799 + 1 + 2400 = 7200. With the
      // retrigger at 6000 it first falls at 8401.
      EXPECT_EQ(firstFall, lastLoud + 1 + holdSamples);
      // One release time constant later the gain has covered 1 - 1/e of the way to the range.
      const double rangeGain = std::pow(10.0, c.range / 20.0);
      const double expected = rangeGain + (1.0 - rangeGain) * std::exp(-1.0);
      // The search leaves -1 if the gain did not fall, and the index below would then be wrong.
      ASSERT_GT(firstFall, 0);
      // The sample at firstFall already contains the first release step, so tau steps end at
      // firstFall + tau - 1.
      EXPECT_NEAR(y[firstFall + tau - 1], expected, 0.01 * (1.0 - rangeGain));
      // Closed: exactly the range, well within 0.01 dB.
      EXPECT_NEAR(20 * std::log10(y.back()), c.range, 0.01);
      EXPECT_EQ(g.GetState(0), GainGateFilter::State::Closed);
    }
}

TEST(GainGateFilter, RangeOfMinus100IsSilence) {
  OruTest::GateSettings s;
  s.rangeDb = -100.0;
  s.holdMs = 0.0;
  s.releaseMs = 1.0;
  OruTest::GateGraph graph(48000, 1, s);
  std::vector<double> x(48000);
  for (size_t k = 0; k < x.size(); ++k)
    x[k] = (k < 4800 ? 0.5 : 0.001) * std::sin(2 * kPi * 440.0 * k / 48000);  // loud, then -66 dBFS
  std::vector<double> y(x.size());
  graph.ProcessBlock(x.data(), nullptr, y.data(), static_cast<int64_t>(x.size()));
  EXPECT_GT(std::fabs(y[1000]), 0.1);
  EXPECT_EQ(graph.gate.GetRangeGain(), 0.0);
  // These samples come 400 ms, or 400 release time constants, after the loud part. A plain
  // exponential would still be near 1e-174 there, so an exact 0 requires the gain to settle on its
  // target.
  for (size_t k = 24000; k < y.size(); ++k) ASSERT_EQ(y[k], 0.0) << k;
}

TEST(GainGateFilter, NoGainStepBeyondWhatTheSmootherAllows) {
  // A 1 kHz tone switched fully on and off; with a hold past the half period the gate opens and
  // closes fully each time. Each step of the gain is at most (1 - f) of the way to the target.
  struct Case {
    double attack, release, range;
    GainGateFilter::Mode mode;
  };
  const Case cases[] = {{0.01, 1, -100, GainGateFilter::Mode::Gate},
                        {0.5, 150, -80, GainGateFilter::Mode::Gate},
                        {100, 5000, -20, GainGateFilter::Mode::Gate},
                        {5, 20, -100, GainGateFilter::Mode::Duck},
                        {0.1, 2, -40, GainGateFilter::Mode::Duck}};
  for (int32_t rate : kRates)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(rate) + ": attack " + std::to_string(c.attack) + ", release " +
                   std::to_string(c.release));
      std::vector<double> x(static_cast<size_t>(rate / 2));
      for (size_t k = 0; k < x.size(); ++k)
        x[k] = (k % static_cast<size_t>(rate / 10) < static_cast<size_t>(rate / 20) ? 0.5 : 0.0) *
               std::sin(2 * kPi * 1000.0 * k / rate);
      Oru::LevelDetectorFilter detector(1);
      GainGateFilter g(1);
      // The detected power of a sine falls to 0 at each zero crossing. A hold of 2 ms outlasts the
      // 0.5 ms half period, so the gate follows the bursts and not the single waves.
      Configure(g, {-30, 3, c.range, c.attack, 2, c.release, c.mode});
      Oru::InPointerFilter in(nullptr, 1, 0, false);
      Oru::OutPointerFilter out(nullptr, 1, 0, false);
      detector.SetInputPort(0, &in, 0);
      g.SetInputPort(0, &detector, 0);
      out.SetInputPort(0, &g, 0);
      OruTest::SetRates(rate, in, detector, g, out);
      std::vector<double> y(x.size());
      for (size_t k = 0; k < x.size(); k += 37) {
        const int64_t size = std::min<int64_t>(37, static_cast<int64_t>(x.size() - k));
        in.SetPointer(x.data() + k, size);
        out.SetPointer(y.data() + k, size);
        out.Process(size);
      }
      // The gain moves between the range and 1, so no distance to a target exceeds this span, and
      // the largest possible step is (1 - factor) times it.
      const double span = 1.0 - g.GetRangeGain();
      const bool duck = c.mode == GainGateFilter::Mode::Duck;
      // Which factor governs a rise depends on the mode: the attack in a gate, the release in a
      // ducker.
      const double riseBound = (1.0 - (duck ? g.GetReleaseFactor() : g.GetAttackFactor())) * span;
      const double fallBound = (1.0 - (duck ? g.GetAttackFactor() : g.GetReleaseFactor())) * span;
      double rise = 0, fall = 0;
      for (size_t k = 1; k < y.size(); ++k) {
        rise = std::max(rise, y[k] - y[k - 1]);
        fall = std::max(fall, y[k - 1] - y[k]);
      }
      EXPECT_LE(rise, riseBound * (1 + 1e-9));
      EXPECT_LE(fall, fallBound * (1 + 1e-9));
      // The gate did move both ways, close to the largest step it may take.
      EXPECT_GT(rise, 0.5 * riseBound);
      EXPECT_GT(fall, 0.5 * fallBound);
    }
}

TEST(GainGateFilter, SettingsAreRefusedOutsideTheirRange) {
  GainGateFilter g(1);
  // A full set of legal values, so that a refused call has something definite to leave in place.
  Configure(g, {-35, 4, -70, 1, 20, 100, GainGateFilter::Mode::Duck});
  struct Refusal {
    const char* name;
    std::function<void(double)> set;
    std::function<double()> get;
    const char* text;
    std::vector<double> values;
  };
  const Refusal refusals[] = {
      {"threshold",
       [&](double v) { g.SetThreshold(v); },
       [&] { return g.GetThreshold(); },
       "Threshold must be a finite value in dB",
       {kNaN, kInf, -kInf}},
      {"hysteresis",
       [&](double v) { g.SetHysteresis(v); },
       [&] { return g.GetHysteresis(); },
       "Hysteresis must be a positive value in dB",
       {-0.1, kNaN, kInf}},
      {"range",
       [&](double v) { g.SetRange(v); },
       [&] { return g.GetRange(); },
       "Range must be a value in dB at or below 0",
       {0.1, kNaN, kInf}},
      {"attack",
       [&](double v) { g.SetAttack(v); },
       [&] { return g.GetAttack(); },
       "Attack time must be strictly positive value",
       {0.0, -1.0, kNaN, kInf}},
      {"hold",
       [&](double v) { g.SetHold(v); },
       [&] { return g.GetHold(); },
       "Hold time must be a positive value",
       {-1.0, kNaN, kInf}},
      {"release",
       [&](double v) { g.SetRelease(v); },
       [&] { return g.GetRelease(); },
       "Release time must be strictly positive value",
       {0.0, -5.0, kNaN, kInf}},
  };
  for (const Refusal& r : refusals)
    for (double v : r.values) ExpectRefused({r.name, [&] { r.set(v); }, r.get, r.text});
  ExpectRefused({"mode", [&] { g.SetMode(static_cast<GainGateFilter::Mode>(5)); },
                 [&] { return static_cast<double>(g.GetMode()); }, "Gate mode must be Gate or Duck"});
  EXPECT_EQ(g.GetMode(), GainGateFilter::Mode::Duck);
  // Minus infinity is a legal range and means silence, though as a threshold it is refused above.
  g.SetRange(-kInf);
  EXPECT_EQ(g.GetRangeGain(), 0.0);
}

TEST(GateChain, GarbageInTheKeyNeverPoisonsTheState) {
  // NaN, infinities and 1e200 in the key: the gain stays finite, and once the garbage is past
  // (and the gate it opened has held and released) the gains are those of a clean key.
  for (auto detector : {LevelDetectorFilter::Mode::Peak, LevelDetectorFilter::Mode::Rms}) {
    const int32_t rate = 48000;
    std::vector<double> clean = NoisyInput(rate, 0.003, 9, false);  // about -50 dBFS: closed
    std::vector<double> dirty = clean;
    const double garbage[] = {kNaN, kInf, -kInf, 1e200, -1e200, kNaN};
    // Six runs of 20 samples, starting at 4000, 7000 and so on up to 19000, each with one kind of
    // garbage.
    for (size_t j = 0; j < 6; ++j)
      for (size_t k = 4000 + 3000 * j; k < 4000 + 3000 * j + 20; ++k) dirty[k] = garbage[j];
    OruTest::GateSettings s;
    s.detector = detector;
    s.highPassHz = 100.0;
    s.lowPassHz = 5000.0;
    s.releaseMs = 10.0;
    OruTest::GateGraph a(rate, 1, s, true), b(rate, 1, s, true);
    // The audio is a constant 1, so the output is the gain itself.
    const std::vector<double> ones(clean.size(), 1.0);
    std::vector<double> gainClean(clean.size()), gainDirty(clean.size());
    for (size_t k = 0; k < clean.size(); k += 512) {
      const int64_t size = std::min<int64_t>(512, static_cast<int64_t>(clean.size() - k));
      a.ProcessBlock(ones.data() + k, clean.data() + k, gainClean.data() + k, size);
      b.ProcessBlock(ones.data() + k, dirty.data() + k, gainDirty.data() + k, size);
    }
    double opened = 0;
    for (size_t k = 0; k < clean.size(); ++k) {
      ASSERT_TRUE(std::isfinite(gainDirty[k]) && gainDirty[k] >= 0.0 && gainDirty[k] <= 1.0) << k;
      opened = std::max(opened, gainDirty[k]);
    }
    EXPECT_GT(opened, 0.9);  // the garbage counted as full scale
    // The last garbage ends at sample 19020. Sample 36000 is about 350 ms later, which leaves time
    // for the hold, the release of 10 ms and the filters' own memory to run out.
    for (size_t k = 36000; k < clean.size(); ++k) ASSERT_NEAR(gainDirty[k], gainClean[k], 1e-9) << k;
  }
  // The gate alone reads a NaN level as loud.
  GainGateFilter g(1);
  // The first sample shows the resting gain of a closed gate; the NaN then opens it, so the gain
  // rises within that same sample.
  const std::vector<double> y = RunFilter(g, {0.0, kNaN, 0.0}, 1, 1, 48000, 3);
  EXPECT_GT(y[1], y[0]);
}

TEST(GateChain, StereoLinkGivesOneGainAtFullLinkAndIndependentGainsAtNone) {
  const int32_t rate = 48000;
  const int64_t n = rate / 2;
  // Left: bursts at -20 dBFS; right: a quiet -60 dBFS tone that never opens alone.
  std::vector<double> x(static_cast<size_t>(2 * n));
  for (int64_t k = 0; k < n; ++k) {
    x[k] = (k % 6000 < 2000 ? 0.1 : 0.0) * std::sin(2 * kPi * 300.0 * k / rate);
    x[n + k] = 0.001 * std::sin(2 * kPi * 500.0 * k / rate);
  }
  const std::vector<double> ones(x.size(), 1.0);
  auto gains = [&](double link, int32_t channels, const double* key) {
    OruTest::GateSettings s;
    s.link = link;
    s.holdMs = 5.0;
    s.releaseMs = 20.0;
    OruTest::GateGraph graph(rate, channels, s, true);
    std::vector<double> y(static_cast<size_t>(channels * n));
    graph.ProcessBlock(ones.data(), key, y.data(), n);
    return y;
  };
  const std::vector<double> linked = gains(1.0, 2, x.data());
  // Exact equality is asked for, since at full link both channels are driven by the same level.
  for (int64_t k = 0; k < n; ++k) ASSERT_EQ(linked[k], linked[n + k]) << k;

  const std::vector<double> apart = gains(0.0, 2, x.data());
  // A graph with one channel has nothing to link to, so its loudest level is its own. At link 0
  // the stereo graph must equal two such graphs bit for bit.
  const std::vector<double> left = gains(1.0, 1, x.data());
  const std::vector<double> right = gains(1.0, 1, x.data() + n);
  for (int64_t k = 0; k < n; ++k) {
    ASSERT_EQ(apart[k], left[k]) << k;
    ASSERT_EQ(apart[n + k], right[k]) << k;
  }
  EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.99);
  // The quiet tone alone leaves its gate shut, which proves that the unlinked right channel took
  // nothing from the bursts on the left.
  EXPECT_LT(*std::max_element(right.begin(), right.end()), 0.001);
}

TEST(GateChain, LookaheadOpensBeforeTheDelayedTransient) {
  for (int32_t rate : kRates) {
    OruTest::GateSettings s;
    s.lookaheadMs = 5.0;
    s.attackMs = 0.5;
    OruTest::GateGraph graph(rate, 1, s);
    const int64_t d = OruTest::LookaheadSamples(5.0, rate);
    // 50 ms of silence come first, so the gate is closed and the delay line holds zeros when the
    // step arrives.
    const int64_t onset = rate / 20;
    std::vector<double> x(static_cast<size_t>(rate / 5), 0.0);
    for (size_t k = static_cast<size_t>(onset); k < x.size(); ++k) x[k] = 0.5;
    std::vector<double> y(x.size());
    for (size_t k = 0; k < x.size(); k += 37) {
      const int64_t size = std::min<int64_t>(37, static_cast<int64_t>(x.size() - k));
      graph.ProcessBlock(x.data() + k, nullptr, y.data() + k, size);
    }
    // The step leaves the delay line d samples late, by which time the gate, keyed by the
    // undelayed input, has been opening for d samples (5 ms is ten attack time constants).
    for (int64_t k = 0; k < onset + d; ++k) ASSERT_EQ(y[k], 0.0) << k;
    // Ten time constants leave exp(-10), about 0.000045, of the way to go, so the gain has passed
    // 0.9999 when the first sample of the step comes out.
    EXPECT_GT(y[onset + d] / 0.5, 0.9999) << rate;
  }
}
