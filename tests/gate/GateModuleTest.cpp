// OruGate through its built module, as a host drives it, against the model in
// GateModel.h and against measurements of its output. The same program runs
// on the Windows modules under Wine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/gate/GateHost.h"

namespace OruGateTest {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Drum-like hits (a decaying tone with noise) every 120 ms over bleed at -55 dBFS.
Signal Drums(double rate, double seconds, int channels, uint32_t seed = 1) {
  // The signal depends only on the arguments: the noise comes from an integer generator with a
  // fixed seed, so every run and platform gets the same sequence of random integers.
  Signal s(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(seconds * rate)));
  for (int c = 0; c < channels; ++c) {
    // A different start value per channel gives left and right different noise.
    uint32_t r = seed + 77u * static_cast<uint32_t>(c);
    for (size_t k = 0; k < s[0].size(); ++k) {
      r = r * 1664525u + 1013904223u;
      // The upper 24 bits, 0 to 16777215, are scaled to the range from -1 up to just below 1.
      const double noise = (static_cast<double>(r >> 8) / 8388608.0) - 1.0;
      const double t = std::fmod(static_cast<double>(k) / rate, 0.120);
      // The second channel is weaker, so the channels have different levels and stereo linking has
      // something to act on. After 120 ms a hit has decayed by e^-8, to about 0.0003, and leaves
      // only the bleed.
      const double hit =
          (c == 1 ? 0.5 : 0.9) * std::exp(-t / 0.015) * (std::sin(2 * kPi * 180.0 * t) + 0.3 * noise);
      s[static_cast<size_t>(c)][k] = hit + 0.0018 * noise;
    }
  }
  return s;
}

Signal Tone(double rate, size_t frames, double hz, double amplitude, int channels = 1) {
  Signal s(static_cast<size_t>(channels), std::vector<double>(frames));
  for (auto& c : s)
    for (size_t k = 0; k < frames; ++k)
      c[k] = amplitude * std::sin(2 * kPi * hz * static_cast<double>(k) / rate);
  return s;
}

// Compares sample by sample, printing the first three differences of a channel but counting all.
// The negated comparison is deliberate: a NaN fails every comparison, so it is counted as bad
// instead of slipping through.
void ExpectClose(const Signal& got, const Signal& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t c = 0; c < got.size(); ++c) {
    ASSERT_EQ(got[c].size(), want[c].size());
    size_t bad = 0;
    for (size_t k = 0; k < got[c].size(); ++k)
      if (!(std::fabs(got[c][k] - want[c][k]) <= tolerance) && bad++ < 3)
        ADD_FAILURE() << "channel " << c << " frame " << k << ": " << got[c][k] << " instead of "
                      << want[c][k];
    EXPECT_EQ(bad, 0u) << "channel " << c;
  }
}

// A gain of 0 gives minus infinity, so callers that can meet a fully closed gate test for zero
// first or clamp the result.
double Db(double gain) { return 20.0 * std::log10(gain); }

// ---- Against the model: rates, block sizes, precisions, automation inside blocks ----

struct ModelCase {
  const char* name;
  double rate;
  int block;
  int bits;
  int channels;
  int keys;  // Sidechain channels; 0: no key bus in the block
  Settings s;
  // Given in seconds, so a case is written independently of its rate; the test turns it into a
  // frame.
  std::vector<std::pair<double, Settings>> later;  // settings from a time (s) on
};

// Edits a copy, so one set of settings can be derived from another without changing it. Lambdas
// passed here cannot capture, as they have to convert to a plain function pointer.
Settings With(Settings s, void (*edit)(Settings&)) {
  edit(s);
  return s;
}

std::vector<ModelCase> ModelCases() {
  const Settings base;
  // Fast settings: at 44.1 kHz an attack of 0.05 ms is only about 2.2 frames, so an error of a
  // single frame in the gate's timing shows clearly.
  const Settings tight = With(base, [](Settings& s) {
    s.threshold = -30;
    s.hysteresis = 6;
    s.attack = 0.05;
    s.hold = 15;
    s.release = 60;
  });
  // Turns on RMS detection, both key filters, lookahead, Mix and Output together. Lookahead with a
  // Mix of 70 also checks that the dry part is delayed by the same amount as the gated part.
  const Settings full = With(base, [](Settings& s) {
    s.threshold = -28;
    s.range = -30;
    s.attack = 2;
    s.hold = 80;
    s.release = 40;
    s.lookahead = 3;
    s.rms = true;
    s.highPass = 120;
    s.lowPass = 6000;
    s.mix = 70;
    s.output = 3;
  });
  // At a link of 40 the model forms each channel's level as loudest^0.4 * own^0.6, a weighted mean
  // in dB, so neither shared nor separate detection would pass.
  const Settings linked = With(base, [](Settings& s) {
    s.threshold = -20;
    s.link = 40;
    s.release = 30;
  });
  const Settings keyed = With(base, [](Settings& s) {
    s.external = true;
    s.threshold = -25;
    s.highPass = 300;
  });
  // In duck mode the loud key moves the gain towards Range, so here Attack times the fall to -18
  // dB and Release the way back.
  const Settings duck = With(keyed, [](Settings& s) {
    s.duck = true;
    s.range = -18;
    s.attack = 3;
  });
  return {
      {"mono_44k1_block1_32", 44100, 1, 32, 1, 0, tight, {}},
      {"mono_48k_block37_64_automated",
       48000,
       37,
       64,
       1,
       0,
       base,
       {{0.1003, With(base,
                      [](Settings& s) {
                        // Frame 4814, which is offset 4 of a 37-frame block, so the change has to
                        // take effect inside the block and not at its start.
                        s.threshold = -20;
                        s.hold = 5;
                      })},
        {0.2507, With(base,
                      [](Settings& s) {
                        // Built from `base`, not from the previous change, so Hold goes back to 50
                        // ms here. A Range of -100 is the end of the travel, where the closed gain
                        // is exactly 0 and not 10^-5.
                        s.threshold = -50;
                        s.release = 20;
                        s.range = -100;
                      })}}},
      {"mono_96k_block512_32_full", 96000, 512, 32, 1, 0, full, {}},
      {"stereo_192k_block4096_64_full",
       192000,
       4096,
       64,
       2,
       0,
       full,
       {{0.2001, With(full,
                      [](Settings& s) {
                        // The delay grows in mid-signal from 576 to 1440 frames at 192 kHz, while
                        // the detector turns to peak and the high-pass reaches 20 Hz, where it is
                        // switched out.
                        s.lookahead = 7.5;
                        s.rms = false;
                        s.highPass = 20;
                      })}}},
      {"stereo_48k_block512_64_link40", 48000, 512, 64, 2, 0, linked, {}},
      {"stereo_44k1_block37_32_link0",
       44100,
       37,
       32,
       2,
       0,
       With(linked, [](Settings& s) { s.link = 0; }),
       {}},
      {"mono_48k_key_mono_64", 48000, 512, 64, 1, 1, keyed, {}},
      {"stereo_96k_key_mono_32_duck", 96000, 37, 32, 2, 1, duck, {}},
      {"stereo_44k1_key_stereo_64_listen",
       44100,
       512,
       64,
       2,
       2,
       With(keyed,
            [](Settings& s) {
              // The output is then the filtered key itself, so this case compares the filters
              // directly, without the gain on top.
              s.listen = true;
              s.lowPass = 2000;
            }),
       {}},
  };
}

// Adds the case parameter to the host fixture; WithParamInterface is what allows this without a
// second test base class.
class GateModelTest : public GateHostTest, public ::testing::WithParamInterface<ModelCase> {};

// Runs one case through plug-in and model with the same samples and the same change frames, then
// compares every output sample.
TEST_P(GateModelTest, OutputFollowsTheModel) {
  const ModelCase& t = GetParam();
  auto plugin = Ready(t.rate, t.block, t.bits, t.channels, t.keys);
  ASSERT_TRUE(plugin);
  const Signal main = Drums(t.rate, 0.4, t.channels);
  // The key: other hits, offset in time, so it differs from the main signal.
  const Signal key = t.keys > 0 ? Drums(t.rate, 0.4, t.keys, 9) : Signal();
  // Rotated by 50 ms, the key has hits at 70, 190 and 310 ms, with one more at 350 ms from the
  // wrapped start, while the main signal has them at 0, 120, 240 and 360 ms. A gate that listened
  // to the wrong signal would thus open at the wrong times.
  const Signal keyShifted = [&] {
    Signal k = key;
    for (auto& c : k) std::rotate(c.begin(), c.begin() + static_cast<long>(0.05 * t.rate), c.end());
    return k;
  }();
  std::vector<Point> points = At0(t.s);
  std::vector<std::pair<int, Settings>> later;
  for (const auto& l : t.later) {
    // Rounded once and used for both the plug-in's points and the model, since a difference of one
    // frame would already exceed the tolerance.
    const int frame = static_cast<int>(l.first * t.rate);
    later.emplace_back(frame, l.second);
    for (const auto& v : Values(l.second)) points.push_back({frame, v.first, v.second});
  }
  const Signal in = t.bits == 32 ? ToFloatPrecision(main) : main;
  const Signal k = t.bits == 32 ? ToFloatPrecision(keyShifted) : keyShifted;
  // The sample type has to match the bits given to Ready(). Without key channels a null key makes
  // Run() offer only the main bus.
  const RunResult r = t.bits == 64 ? Run<double>(*plugin, in, t.keys ? &k : nullptr, t.block, points)
                                   : Run<float>(*plugin, in, t.keys ? &k : nullptr, t.block, points);
  const Signal want = ModelRun(t.rate, in, t.keys ? &k : nullptr, t.s, later);
  // Single precision has steps of about 1e-7 near full scale, so 2e-6 leaves room for some
  // accumulated rounding; in double the two must agree to 1e-9.
  ExpectClose(r.out, want, t.bits == 64 ? 1e-9 : 2e-6);
}

INSTANTIATE_TEST_SUITE_P(Cases, GateModelTest, ::testing::ValuesIn(ModelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them unique, hence spellings such as 44k1.
                           return std::string(i.param.name);
                         });

// ---- Measured from the output ----

using GateTest = GateHostTest;

// The gain from a steady main signal of 0.5 keyed through the Sidechain bus.
std::vector<double> GainOf(const RunResult& r) {
  // Dividing by the constant input gives the gain only while Mix is 100, Output is 0 dB and Key
  // listen is off, as in the tests that use it. Only the first channel is read.
  std::vector<double> g;
  for (double v : r.out[0]) g.push_back(v / 0.5);
  return g;
}

TEST_F(GateTest, HysteresisKeepsAHoveringKeyFromChattering) {
  const double rate = 48000;
  const size_t frames = 48000;
  // A 1 kHz key whose RMS level swings +-1 dB around the -40 dB threshold five times a second.
  Signal key(1, std::vector<double>(frames));
  for (size_t k = 0; k < frames; ++k) {
    const double t = static_cast<double>(k) / rate;
    const double db = -40.0 + std::sin(2 * kPi * 5.0 * t);
    // The factor sqrt(2) turns the wanted RMS level into the peak of a sine: at -40 dB the
    // amplitude is about 0.0141.
    key[0][k] = std::sqrt(2.0) * std::pow(10.0, db / 20.0) * std::sin(2 * kPi * 1000.0 * t);
  }
  // With 3 dB the gate closes only below -43 dB, which a key that dips to -41 dB does not reach.
  // With 0 dB it crosses the threshold on each of the five swings.
  for (double hysteresis : {3.0, 0.0}) {
    auto plugin = Ready(rate, 512, 64, 1, 1);
    Settings s;
    s.external = true;
    s.rms = true;
    s.hysteresis = hysteresis;
    s.hold = 0;
    // Short enough to show every closing: from open, the gain falls below 0.1 after 5 * ln(11),
    // about 12 ms, well inside the 100 ms the key spends below the threshold.
    s.release = 5;
    s.attack = 0.5;
    s.range = -40;
    const auto g = GainOf(Run<double>(*plugin, Constant(frames, 0.5), &key, 512, At0(s)));
    int opened = 0, closed = 0;
    for (size_t k = 1; k < g.size(); ++k) {
      // Counts crossings of 0.1, halfway in dB between open and the closed gain of 0.01, so small
      // movements near either end are not counted.
      opened += g[k - 1] < 0.1 && g[k] >= 0.1;
      closed += g[k - 1] >= 0.1 && g[k] < 0.1;
    }
    if (hysteresis > 0) {
      EXPECT_LE(opened, 1);
      EXPECT_LE(closed, 1);
    } else {
      // One fewer than the five swings in the signal, which leaves room for the detector settling
      // at the start and a swing cut off at the end.
      EXPECT_GE(opened, 4);
      EXPECT_GE(closed, 4);
    }
  }
}

struct TimingCase {
  // Hold and release are in ms, range in dB.
  double rate, hold, release, range;
};

TEST_F(GateTest, HoldReleaseAndRangeMeasuredFromTheOutput) {
  const TimingCase cases[] = {
      {44100, 50, 150, -80}, {48000, 0, 20, -30}, {96000, 300, 150, -12}, {192000, 10, 5, -100}};
  for (const TimingCase& t : cases) {
    SCOPED_TRACE(t.rate);
    const size_t drop = static_cast<size_t>(0.1 * t.rate);
    // Leaves 25 release times after the hold. By then e^-25, about 1e-11, of the way is left, so
    // the final gain can be compared with the closed gain itself.
    const size_t frames = drop + static_cast<size_t>((t.hold + 25 * t.release) * 0.001 * t.rate);
    Signal key = Constant(frames, 0.0);
    std::fill(key[0].begin(), key[0].begin() + static_cast<long>(drop), 0.3);
    auto plugin = Ready(t.rate, 512, 64, 1, 1);
    Settings s;
    s.external = true;
    s.hold = t.hold;
    s.release = t.release;
    s.range = t.range;
    s.attack = 0.05;
    const auto g = GainOf(Run<double>(*plugin, Constant(frames, 0.5), &key, 512, At0(s)));
    // The key drops at `drop` and the peak detector sees it in the same frame. At 44.1 kHz a hold
    // of 50 ms is 2205 frames, so frame 6614 is the last fully open one and 6615 the first that
    // falls.
    const size_t holdEnd = drop + static_cast<size_t>(std::lround(t.hold * 0.001 * t.rate));
    // Open through the hold, falling after it.
    EXPECT_DOUBLE_EQ(g[holdEnd - 1], 1.0);
    EXPECT_LT(g[holdEnd + 2], 1.0);
    const double closedGain = t.range <= -100 ? 0.0 : std::pow(10.0, t.range / 20.0);
    // One release time after the hold: 1/e of the way from closed to open.
    const size_t tau = holdEnd + static_cast<size_t>(std::lround(t.release * 0.001 * t.rate));
    // Subtracting the closed gain and dividing by the full travel makes one limit fit every Range.
    // The expected value is e^-1, about 0.368.
    EXPECT_NEAR((g[tau] - closedGain) / (1.0 - closedGain), std::exp(-1.0), 0.01);
    // At a Range of -100 the closed gain is 0, which has no level in dB, so the output is required
    // to be exactly silent instead.
    if (closedGain > 0)
      EXPECT_NEAR(Db(g.back()), t.range, 0.01);
    else
      EXPECT_EQ(g.back(), 0.0);
  }
}

TEST_F(GateTest, LookaheadReportsItsLatencyAndOpensBeforeTheTransient) {
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    auto plugin = Ready(rate, 512, 32);
    Settings s;
    s.lookahead = 2.5;
    s.attack = 0.05;
    s.hold = 0;
    // The controller tells the host the latency moved, and answers the new one.
    plugin->Handler().ClearCalls();
    ASSERT_EQ(plugin->SetNormalized(kLookahead, Normalized(kLookahead, s.lookahead)), Vst3::kResultOk);
    // Rounded to the nearest frame as in the model: 110.25 becomes 110 at 44.1 kHz, and at 48 kHz
    // it is exactly 120.
    const int latency = static_cast<int>(std::lround(2.5e-3 * rate));
    EXPECT_EQ(plugin->Processor()->getLatencySamples(), static_cast<Vst3::uint32>(latency));
    ASSERT_EQ(plugin->Handler().Calls().size(), 1u);
    EXPECT_EQ(plugin->Handler().Calls()[0].flags, Vst3::kLatencyChanged);
    plugin->Handler().ClearCalls();

    const size_t onset = 2000, frames = 6000;
    Signal in = Tone(rate, frames, 1000, 0.5);
    // Cutting silence into a running tone makes a hard onset. At 48 kHz frame 2000 lies 41 2/3
    // periods in, so the signal jumps straight to about -0.43.
    std::fill(in[0].begin(), in[0].begin() + static_cast<long>(onset), 0.0);
    in = ToFloatPrecision(in);
    // The points repeat the lookahead already set through the controller, so this run must cause
    // no further latency message.
    const RunResult r = Run<float>(*plugin, in, nullptr, 512, At0(s));
    EXPECT_TRUE(plugin->Handler().Calls().empty()) << "process never restarts the component";
    // Up to here the delayed input is still silent, so the output has to be exactly 0 whatever the
    // gain does.
    for (size_t k = 0; k < onset + static_cast<size_t>(latency); ++k) ASSERT_EQ(r.out[0][k], 0.0) << k;
    // The transient leaves the delay already open: the output is the input, delayed.
    for (size_t k = onset; k + static_cast<size_t>(latency) < frames; ++k)
      ASSERT_NEAR(r.out[0][k + static_cast<size_t>(latency)], in[0][k], 1e-3) << k;
  }
}

// Lookahead automated through process: the block never restarts the
// component; the host learns the new latency at its next main-thread call,
// whichever it is, and once.
TEST_F(GateTest, AutomatedLookaheadReachesTheHostFromTheMainThread) {
  const double rate = 48000;
  const Vst3::uint32 latency = 240;  // 5 ms
  using Catch = std::function<void(Host::Plugin&, double meter)>;
  // Three calls a host makes outside process, each tried on a fresh plug-in. The first takes the
  // meter in dB and turns it back into the normalised value: -80 dB becomes 0.2.
  const std::pair<const char*, Catch> ways[] = {
      // Hosts hand every block's output values back to the controller.
      {"output value handed back",
       [](Host::Plugin& p, double meter) {
         EXPECT_EQ(p.Controller()->setParamNormalized(kReductionId, (meter + 100.0) / 100.0),
                   Vst3::kResultOk);
       }},
      {"deactivation", [](Host::Plugin& p, double) { EXPECT_EQ(p.SetActive(false), Vst3::kResultOk); }},
      {"getState", [](Host::Plugin& p, double) { p.GetState(Host::StateSide::kComponent); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.first);
    auto plugin = Ready(rate, 512, 64);
    plugin->Handler().ClearCalls();
    // No settings are sent, only the lookahead, which changes at offset 188 of the second and last
    // block. The message therefore has to wait for the call made after the run.
    const RunResult r = Run<double>(*plugin, Constant(1024, 0.25), nullptr, 512,
                                    {{700, kLookahead, Normalized(kLookahead, 5.0)}});
    EXPECT_TRUE(plugin->Handler().Calls().empty()) << "process never restarts the component";
    way.second(*plugin, r.reduction.back());
    // Exactly one call is expected: none would leave the host compensating the old delay, and more
    // would make it restart needlessly.
    ASSERT_EQ(plugin->Handler().Calls().size(), 1u);
    EXPECT_EQ(plugin->Handler().Calls()[0].kind, Host::HandlerCall::kRestartComponent);
    EXPECT_EQ(plugin->Handler().Calls()[0].flags, Vst3::kLatencyChanged);
    EXPECT_EQ(plugin->Processor()->getLatencySamples(), latency);
    // Told once: the next call finds nothing new.
    plugin->Handler().ClearCalls();
    EXPECT_EQ(plugin->Controller()->setParamNormalized(kReductionId, 1.0), Vst3::kResultOk);
    EXPECT_TRUE(plugin->Handler().Calls().empty());
  }
}

TEST_F(GateTest, BypassIsTheInputDelayedByTheLatencyAndSwitchesWithoutAStep) {
  const double rate = 48000;
  auto plugin = Ready(rate, 512, 64);
  Settings s;
  s.lookahead = 4;
  s.threshold = -10;  // closed on the tone below: bypass changes the level
  // Set before the run, so the delay has its final length from the first frame and the comparison
  // with the shifted input holds throughout.
  ASSERT_EQ(plugin->SetNormalized(kLookahead, Normalized(kLookahead, s.lookahead)), Vst3::kResultOk);
  const int latency = 192;
  // Neither frame is a multiple of 512, so both switches fall inside a block, at offsets 441 and
  // 227.
  const size_t frames = 20000, on = 3001, off = 12003;
  const Signal in = Tone(rate, frames, 1000, 0.2);
  std::vector<Point> points = At0(s);
  points.push_back({static_cast<int>(on), kBypassId, 1.0});
  points.push_back({static_cast<int>(off), kBypassId, 0.0});
  const RunResult r = Run<double>(*plugin, in, nullptr, 512, points);
  const size_t fade = 240;  // 5 ms
  // Compared for equality, not within a tolerance: once the fade is over, bypass must pass the
  // delayed samples on unchanged.
  for (size_t k = on + fade; k < off; ++k) ASSERT_EQ(r.out[0][k], in[0][k - latency]) << k;
  // The switch in either direction moves no faster than the tone itself plus the fade.
  double steepest = 0;
  for (size_t k = 1; k < frames; ++k) steepest = std::max(steepest, std::fabs(r.out[0][k] - r.out[0][k - 1]));
  // The tone moves at most 0.0262 per frame, taken with 5 % to spare, and a fade over 240 frames
  // adds 0.2 / 240, so the limit is about 0.0283. A hard switch at a peak would jump by nearly
  // 0.2.
  EXPECT_LT(steepest, 0.2 * 2 * kPi * 1000 / rate * 1.05 + 0.2 / fade);
}

TEST_F(GateTest, ExternalKeyOpensASilentKeyedMainAndFallsBackWhenTheBusIsInactive) {
  const double rate = 48000;
  const size_t frames = 24000;
  const Signal main = Tone(rate, frames, 300, 0.003);  // -50 dBFS: below the threshold
  Signal key = Constant(frames, 0.0);
  for (size_t k = 4800; k < 12000; ++k)
    key[0][k] = 0.5 * std::sin(2 * kPi * 200 * static_cast<double>(k) / rate);
  Settings s;
  s.external = true;
  s.release = 20;
  {
    auto plugin = Ready(rate, 512, 64, 1, 1);
    const RunResult r = Run<double>(*plugin, main, &key, 512, At0(s));
    EXPECT_NEAR(r.out[0][9000], main[0][9000], 1e-9);    // open while the key is loud
    // The closed gain at the default Range of -80 dB is 1e-4, so a limit of 1e-3 of the amplitude
    // is met by a closed gate with room to spare.
    EXPECT_LT(std::fabs(r.out[0][2000]), 0.003 * 1e-3);  // closed before it
    ExpectClose(r.out, ModelRun(rate, main, &key, s), 1e-9);
  }
  {
    // The bus left inactive: the key is the main signal, which never opens the gate.
    auto plugin = Ready(rate, 512, 64, 1, 0);
    // The key samples are still handed over and External stays on, so only the inactive state of
    // the bus can make the result match a model with the internal key.
    const RunResult r = Run<double>(*plugin, main, &key, 512, At0(s));
    Settings internal = s;
    internal.external = false;
    ExpectClose(r.out, ModelRun(rate, main, nullptr, internal), 1e-9);
  }
}

TEST_F(GateTest, DuckingAttenuatesByRangeWhileTheKeyIsLoud) {
  const double rate = 44100;
  const size_t frames = 60000;
  Signal key = Constant(frames, 0.0);
  // A constant key works because the high-pass at its default of 20 Hz is switched out; an active
  // one would remove it and the gate would see silence.
  for (size_t k = 4410; k < 30000; ++k) key[0][k] = 0.5;
  Settings s;
  s.external = true;
  s.duck = true;
  s.range = -18;
  s.hold = 0;
  s.release = 30;
  auto plugin = Ready(rate, 37, 32, 1, 1);
  const auto g = GainOf(Run<float>(*plugin, Constant(frames, 0.5), &key, 37, At0(s)));
  EXPECT_NEAR(g[4000], 1.0, 1e-6);
  // Read 1000 frames before the key ends, long after the 0.5 ms attack has settled. The last
  // frame, checked next, lies almost 23 release times after the key.
  EXPECT_NEAR(Db(g[29000]), -18.0, 0.01);
  EXPECT_NEAR(g.back(), 1.0, 1e-6);
}

// Key listen puts the filtered key on the output, so the filters can be measured alone with a
// sine, whatever the gate is doing.
TEST_F(GateTest, KeyFiltersFollowTheButterworthResponseAndListenOutputsThem) {
  struct FilterCase {
    double highPass, lowPass, hz;
  };
  const double rate = 48000;
  for (const FilterCase& f :
       {FilterCase{100, 20000, 50}, FilterCase{200, 20000, 50}, FilterCase{20, 1000, 4000}}) {
    SCOPED_TRACE(f.hz);
    Settings s;
    s.listen = true;
    s.highPass = f.highPass;
    s.lowPass = f.lowPass;
    auto plugin = Ready(rate, 512, 64);
    const size_t frames = 48000;
    const Signal in = Tone(rate, frames, f.hz, 0.5);
    const RunResult r = Run<double>(*plugin, in, nullptr, 512, At0(s));
    double peak = 0;
    // Takes the peak from the second half only, when the start-up transient of the filter has died
    // away.
    for (size_t k = frames / 2; k < frames; ++k) peak = std::max(peak, std::fabs(r.out[0][k]));
    const double cut = f.highPass > 20 ? f.highPass : f.lowPass;
    // The bilinear transform bends the frequency axis, so the analogue formula needs the ratio of
    // the tangents. For 4 kHz over 1 kHz that is about 4.09 instead of 4, and the expected level
    // -24.5 dB.
    const double ratio = std::tan(kPi * f.hz / rate) / std::tan(kPi * cut / rate);
    const double want = f.highPass > 20 ? ratio * ratio / std::sqrt(1 + std::pow(ratio, 4))
                                        : 1 / std::sqrt(1 + std::pow(ratio, 4));
    // At 4 kHz a period has just 12 samples, so the largest sample can miss the true peak by
    // cos(15 degrees), about 0.3 dB. The tolerance has to cover that.
    EXPECT_NEAR(Db(peak / 0.5), Db(want), 0.5);
  }
}

TEST_F(GateTest, StereoLinkFullSharesOneGainNoneKeepsThemApart) {
  const size_t frames = 9600;
  Signal in(2);
  in[0].assign(frames, 0.5);    // -6 dB: open
  in[1].assign(frames, 0.001);  // -60 dB: below the threshold
  for (double link : {100.0, 0.0}) {
    Settings s;
    s.link = link;
    auto plugin = Ready(48000, 512, 64, 2);
    const RunResult r = Run<double>(*plugin, in, nullptr, 512, At0(s));
    const double left = r.out[0].back() / 0.5, right = r.out[1].back() / 0.001;
    if (link > 0) {
      // Holds from the first frame on, through the attack as well, so the two channels must share
      // the gain itself and not just end at the same value.
      for (size_t k = 0; k < frames; ++k) ASSERT_NEAR(r.out[0][k] / 0.5, r.out[1][k] / 0.001, 1e-12) << k;
      EXPECT_NEAR(left, 1.0, 1e-9);
    } else {
      EXPECT_NEAR(left, 1.0, 1e-9);
      // Unlinked, the quiet channel stays at the default Range of -80 dB although the other one is
      // open.
      EXPECT_NEAR(Db(right), -80.0, 0.01);
    }
  }
}

TEST_F(GateTest, GainChangesNoFasterThanTheSmoother) {
  struct StepCase {
    double attack, release, range;
  };
  const double rate = 48000;
  for (const StepCase& c : {StepCase{0.01, 1, -100}, StepCase{0.5, 150, -80}, StepCase{10, 5, -40}}) {
    SCOPED_TRACE(c.attack);
    const size_t frames = 24000;
    const Signal main = Tone(rate, frames, 1000, 0.5);
    Signal key = Constant(frames, 0.0);
    // The key switches where the tone is strongest, so the first steps are measured.
    for (size_t k = 0; k < frames; ++k) key[0][k] = ((k + 12) / 3000) % 2 == 1 ? 0.5 : 0.0;
    Settings s;
    s.external = true;
    s.attack = c.attack;
    s.release = c.release;
    s.range = c.range;
    s.hold = 0;
    auto plugin = Ready(rate, 512, 64, 1, 1);
    const RunResult r = Run<double>(*plugin, main, &key, 512, At0(s));
    const double closed = c.range <= -100 ? 0 : std::pow(10, c.range / 20);
    // A one-pole smoother moves fastest in its first step, by (1 - f) of the remaining distance.
    // The limit takes the shorter of the two times and the full travel; 0.5 ms at 48 kHz gives
    // about 0.041 per frame.
    const double fastest = (1 - std::exp(-1 / (std::min(c.attack, c.release) * 1e-3 * rate))) * (1 - closed);
    double worst = 0;
    size_t last = 0;
    double lastGain = -1;
    for (size_t k = 0; k < frames; ++k) {
      if (std::fabs(main[0][k]) < 0.125) continue;  // the gain reads well where the tone is strong
      const double g = r.out[0][k] / main[0][k];
      if (lastGain >= 0)
        worst = std::max(worst, std::fabs(g - lastGain) / (static_cast<double>(k - last) * fastest));
      last = k;
      lastGain = g;
    }
    EXPECT_LE(worst, 1.0 + 1e-9);
    // Without this, a gate that stayed shut would pass the upper limit. The gate starts closed, so
    // the first opening covers the full travel even where a release of 150 ms cannot close it
    // again within 3000 frames.
    EXPECT_GT(worst, 0.5) << "the gate opened and closed fully";
  }
}

TEST_F(GateTest, NonFiniteInputLeavesFiniteOutputAndTheGateRecovers) {
  const double rate = 48000;
  const Signal clean = Drums(rate, 1.0, 2);
  Signal dirty = clean;
  // 1e30 is finite and fits a float, but its square does not, so it tests a detector that squares
  // its input in single precision as well as the plain non-finite values.
  const double bad[] = {std::nan(""), INFINITY, -INFINITY, 1e30};
  for (size_t i = 0; i < 4; ++i) {
    // Single bad samples are spread over both channels first; around frame 5000 four follow in
    // consecutive frames, alternating between the channels.
    dirty[i % 2][1000 + 37 * i] = bad[i];
    dirty[(i + 1) % 2][5000 + i] = bad[i];
  }
  Settings s;
  // RMS, the high-pass and lookahead each keep past samples or sums of them, so these are the
  // places where one NaN could stay for good.
  s.rms = true;
  s.highPass = 80;
  s.lookahead = 1;
  Signal key = dirty;
  for (int bits : {64, 32}) {
    // Two plug-ins with the same settings, `a` fed the damaged signal and `b` the clean one. Both
    // are kept for the internal and the external run, so state left over from the first pass would
    // show in the second.
    auto a = Ready(rate, 512, bits, 2, 2);
    auto b = Ready(rate, 512, bits, 2, 2);
    const Signal in = bits == 32 ? ToFloatPrecision(clean) : clean;
    const Signal x = bits == 32 ? ToFloatPrecision(dirty) : dirty;
    for (bool external : {false, true}) {
      s.external = external;
      const RunResult got =
          bits == 64 ? Run<double>(*a, x, &key, 512, At0(s)) : Run<float>(*a, x, &key, 512, At0(s));
      const RunResult want =
          bits == 64 ? Run<double>(*b, in, &in, 512, At0(s)) : Run<float>(*b, in, &in, 512, At0(s));
      for (size_t c = 0; c < 2; ++c)
        for (size_t k = 0; k < got.out[c].size(); ++k) {
          ASSERT_TRUE(std::isfinite(got.out[c][k])) << k;
          // Half a second on, the bad samples have left every state.
          if (k > 29000) {
            // The last bad sample is at frame 5003, so 24000 frames have passed. By then the
            // output must match that of the undamaged run, not just be finite.
            ASSERT_NEAR(got.out[c][k], want.out[c][k], 1e-6) << c << " " << k;
          }
        }
    }
  }
}

TEST_F(GateTest, GainReductionIsSentOncePerBlockAsItsDeepest) {
  const double rate = 48000;
  Signal key = Constant(4096, 0.0);
  // Loud for exactly the third and fourth of eight blocks, so there are blocks that stay closed,
  // one that opens and one that closes.
  std::fill(key[0].begin() + 1024, key[0].begin() + 2048, 0.5);
  Settings s;
  s.external = true;
  s.hold = 0;
  s.release = 1;
  s.attack = 0.01;
  s.range = -60;
  auto plugin = Ready(rate, 512, 64, 1, 1);
  std::vector<Point> points = At0(s);
  // Lies at offset 276 of the third block. The key is either 0.5 or 0, above or below both
  // thresholds, so the gain does not change; only a meter sent once per section, not once per
  // block, would be noticed.
  points.push_back({1300, kThreshold, Normalized(kThreshold, -45)});  // split inside a block
  const RunResult r = Run<double>(*plugin, Constant(4096, 0.5), &key, 512, points);
  std::vector<double> gain;
  Settings later = s;
  later.threshold = -45;
  // Run just for the gain of every frame; the output of the model is not needed here.
  ModelRun(rate, Constant(4096, 0.5), &key, s, {{1300, later}}, &gain);
  for (size_t b = 0; b < r.reduction.size(); ++b) {
    EXPECT_EQ(r.reductionPoints[b], 1) << b;
    // In the block where the gate opens, the lowest gain is at the start, so reporting the gain at
    // the end of the block would fail. The signal is a whole number of blocks long, which keeps
    // the range inside `gain`.
    const double deepest = *std::min_element(gain.begin() + static_cast<long>(512 * b),
                                             gain.begin() + static_cast<long>(512 * (b + 1)));
    EXPECT_NEAR(r.reduction[b], std::max(-100.0, Db(deepest)), 1e-6) << b;
  }
  // The controller must hold the value last sent. The gate has closed again by the end, so this is
  // -60 dB, or 0.4 normalised.
  EXPECT_NEAR(plugin->Normalized(kReductionId), (r.reduction.back() + 100) / 100, 1e-12);
}

}  // namespace
}  // namespace OruGateTest
