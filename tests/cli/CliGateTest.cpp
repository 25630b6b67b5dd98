// oru-gate as users run it: drum-like files with bleed through the tool and
// the built OruGate module, compared sample by sample with the independent
// model of the gate (tests/gate/GateModel.h) with the latency taken out; the
// alignment itself; --auto-threshold against a floor computed here; and the
// mistakes the tool refuses. Also --auto-threshold of oru-expand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "cli/Signals.h"
#include "tests/cli/CliTestSupport.h"
#include "tests/gate/GateModel.h"

using OruGateTest::Model;
using OruGateTest::Settings;
using OruTest::Audio;
using OruTest::Result;
using OruTest::ScratchDir;

namespace {

using Signal = std::vector<std::vector<double>>;

constexpr int kRate = 48000;
// Doubles in the files: nothing is lost to quantisation on either side.
constexpr int kExact = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;

Result Gate(std::vector<std::string> args) {
  args.insert(args.begin(), ORU_GATE);
  args.insert(args.end(), {"--module", ORU_GATE_MODULE});
  return OruTest::RunProgram(args);
}

// Close-miked hits over bleed and noise, channels as asked.
Signal Drums(int channels, std::uint32_t seed, double seconds = 1.5, double rate = kRate) {
  OruCli::DrumLikeShape shape;
  shape.sampleRate = rate;
  shape.seconds = seconds;
  shape.channels = channels;
  shape.seed = seed;
  const std::vector<double> inter = OruCli::DrumLike(shape);
  Signal s(static_cast<std::size_t>(channels), std::vector<double>(inter.size() / channels));
  for (std::size_t k = 0; k < s[0].size(); ++k)
    for (std::size_t c = 0; c < s.size(); ++c) s[c][k] = inter[k * s.size() + c];
  return s;
}

void Write(const std::string& path, const Signal& s, int rate = kRate) {
  Audio a;
  a.sampleRate = rate;
  a.format = kExact;
  a.channels = s;
  OruTest::WriteAudio(path, a);
}

// The model over the file and the latency's silence after it, its first
// `latency` frames dropped: what a host's offline bounce with delay
// compensation gives. A stereo file is one stereo model; other widths a mono
// model per channel, as the tool runs its instances. A mono key keys every channel.
Signal Modelled(const Settings& s, const Signal& main, const Signal* key) {
  const std::size_t n = main[0].size(), width = main.size();
  const int group = width == 2 ? 2 : 1;
  Signal y(width, std::vector<double>(n));
  for (std::size_t first = 0; first < width; first += static_cast<std::size_t>(group)) {
    Model m(kRate, group);
    m.Set(Settings{}, true);
    m.Set(s);
    const auto latency = static_cast<std::size_t>(m.Latency());
    for (std::size_t k = 0; k < n + latency; ++k) {
      double x[2] = {}, kx[2] = {}, out[2] = {};
      for (int c = 0; c < group; ++c) {
        const std::size_t ch = first + static_cast<std::size_t>(c);
        x[c] = k < n ? main[ch][k] : 0.0;
        if (key) kx[c] = k < n ? (*key)[key->size() == 1 ? 0 : ch][k] : 0.0;
      }
      m.Frame(x, kx, out);
      if (k >= latency)
        for (int c = 0; c < group; ++c) y[first + static_cast<std::size_t>(c)][k - latency] = out[c];
    }
  }
  return y;
}

void ExpectClose(const Signal& got, const Signal& want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t c = 0; c < got.size(); ++c) {
    ASSERT_EQ(got[c].size(), want[c].size()) << "channel " << c;
    std::size_t bad = 0;
    for (std::size_t k = 0; k < got[c].size(); ++k)
      if (!(std::fabs(got[c][k] - want[c][k]) <= tolerance) && bad++ < 3)
        ADD_FAILURE() << "channel " << c << " frame " << k << ": " << got[c][k] << " instead of "
                      << want[c][k];
    EXPECT_EQ(bad, 0u) << "channel " << c;
  }
}

// The noise floor as the tool promises to measure it: 50 ms frames, the mean
// square over every channel's samples, the 10th percentile of their dB
// values between neighbours.
double FloorDb(const Signal& s, double rate = kRate) {
  const auto frame = static_cast<std::size_t>(std::lround(0.05 * rate));
  std::vector<double> levels;
  for (std::size_t at = 0; at + frame <= s[0].size(); at += frame) {
    double sum = 0.0;
    for (const auto& c : s)
      for (std::size_t k = at; k < at + frame; ++k) sum += c[k] * c[k];
    levels.push_back(10.0 * std::log10(sum / static_cast<double>(frame * s.size())));
  }
  std::sort(levels.begin(), levels.end());
  const double pos = 0.1 * static_cast<double>(levels.size() - 1);
  const auto lo = static_cast<std::size_t>(pos);
  return levels[lo] + (levels[lo + 1] - levels[lo]) * (pos - static_cast<double>(lo));
}

std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

struct ModelCase {
  const char* name;
  int channels;
  int keyChannels;  // 0: no --sidechain
  std::vector<std::string> args;
  std::function<void(Settings&)> settings;
  double autoMargin = 0.0;  // with --auto-threshold: the threshold is floor + margin
};

TEST(CliGate, OutputFollowsTheModel) {
  const ModelCase cases[] = {
      {"stereo linked, lookahead 3 ms",
       2,
       0,
       {"--threshold", "-32", "--hysteresis", "6", "--hold", "20", "--release", "60", "--attack", "0.2",
        "--lookahead", "3", "--range", "-50"},
       [](Settings& s) {
         s.threshold = -32;
         s.hysteresis = 6;
         s.hold = 20;
         s.release = 60;
         s.attack = 0.2;
         s.lookahead = 3;
         s.range = -50;
       }},
      {"mono, auto-threshold 9 dB, silence when closed",
       1,
       0,
       {"--auto-threshold=9", "--hold", "10", "--release", "40", "--range", "-100"},
       [](Settings& s) {
         s.hold = 10;
         s.release = 40;
         s.range = -100;
       },
       9.0},
      {"stereo ducked under a mono key",
       2,
       1,
       {"--mode", "duck", "--range", "-20", "--threshold", "-30", "--attack", "3"},
       [](Settings& s) {
         s.external = s.duck = true;
         s.range = -20;
         s.threshold = -30;
         s.attack = 3;
       }},
      {"stereo key, key filters, RMS, lookahead, unlinked",
       2,
       2,
       {"--key-high-pass", "150", "--key-low-pass", "5000", "--detector", "RMS", "--lookahead", "3",
        "--stereo-link", "0", "--threshold", "-35"},
       [](Settings& s) {
         s.external = s.rms = true;
         s.highPass = 150;
         s.lowPass = 5000;
         s.lookahead = 3;
         s.link = 0;
         s.threshold = -35;
       }},
      {"three channels, a mono instance each, mono key, auto-threshold",
       3,
       1,
       {"--auto-threshold", "--lookahead", "1.5", "--param", "mix=80"},
       [](Settings& s) {
         s.external = true;
         s.lookahead = 1.5;
         s.mix = 80;
       },
       6.0},
  };
  for (const ModelCase& t : cases) {
    SCOPED_TRACE(t.name);
    ScratchDir dir;
    const Signal main = Drums(t.channels, 3);
    // The key: another drum, so the gate follows it and not the main signal.
    const Signal key = t.keyChannels ? Drums(t.keyChannels, 11) : Signal();
    Write(dir / "in.wav", main);
    std::vector<std::string> args = t.args;
    if (t.keyChannels) {
      Write(dir / "key.wav", key);
      args.insert(args.end(), {"--sidechain", dir / "key.wav"});
    }
    args.insert(args.end(), {dir / "in.wav", "-o", dir / "out.wav"});
    const Result r = Gate(args);
    ASSERT_EQ(r.code, 0) << r.err;
    Settings s;
    t.settings(s);
    if (t.autoMargin != 0.0) {
      // The floor comes from the input, whatever keys the gate.
      s.threshold = FloorDb(main) + t.autoMargin;
      char line[128];
      std::snprintf(line, sizeof line, "in.wav: noise floor %.1f dBFS, threshold %.1f dB\n", FloorDb(main),
                    s.threshold);
      EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
    const Audio out = OruTest::ReadAudio(dir / "out.wav");
    EXPECT_EQ(out.format & SF_FORMAT_SUBMASK, SF_FORMAT_DOUBLE);
    ExpectClose(out.channels, Modelled(s, main, t.keyChannels ? &key : nullptr), 1e-9);
  }
}

// The lookahead's latency taken out: a gate that never attenuates (Range 0)
// or a bypassed one gives back the input itself, frame for frame, at any
// rate and block size.
TEST(CliGate, OutputLinesUpWithTheInputAndKeepsItsLength) {
  const struct {
    int rate;
    std::vector<std::string> args;
  } cases[] = {
      {48000, {"--range", "0", "--lookahead", "5"}},
      {44100, {"--range", "0", "--lookahead", "10", "--block", "37"}},
      {96000, {"--bypass", "--lookahead", "7.5", "--block", "4096"}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.rate);
    ScratchDir dir;
    // Shorter than the tool's chunks and than some latencies' multiples of a block.
    const Signal in = Drums(2, 5, 0.3, t.rate);
    Write(dir / "in.wav", in, t.rate);
    std::vector<std::string> args = t.args;
    args.insert(args.end(), {dir / "in.wav", "-o", dir / "out.wav", "-q"});
    const Result r = Gate(args);
    ASSERT_EQ(r.code, 0) << r.err;
    ExpectClose(OruTest::ReadAudio(dir / "out.wav").channels, in, 1e-12);
  }
}

TEST(CliGate, AutoThresholdIsSaidPerInputUnlessQuiet) {
  ScratchDir dir;
  const Signal quiet = Drums(1, 4), loud = [] {
    Signal s = Drums(2, 8);
    for (auto& c : s)
      for (double& v : c) v *= 0.5;
    return s;
  }();
  Write(dir / "a.wav", quiet);
  Write(dir / "b.wav", loud);
  const Result r = Gate(
      {"--auto-threshold=12", dir / "a.wav", dir / "b.wav", "-o", dir / "out/", "--report", dir / "r.jsonl"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string report = OruTest::Slurp(dir / "r.jsonl");
  for (const auto& [name, s] : {std::pair<std::string, const Signal&>{"a.wav", quiet}, {"b.wav", loud}}) {
    char line[128];
    std::snprintf(line, sizeof line, ": noise floor %.1f dBFS, threshold %.1f dB\n", FloorDb(s),
                  FloorDb(s) + 12.0);
    EXPECT_NE(r.out.find(dir / name + line), std::string::npos) << r.out;
    // The report has each file's own.
    const auto record = report.find("\"input\":\"" + dir / name + "\"");
    const auto field = report.find("\"Threshold\":", record);
    ASSERT_NE(field, std::string::npos) << report;
    EXPECT_NEAR(std::strtod(report.c_str() + field + 12, nullptr), FloorDb(s) + 12.0, 1e-6) << report;
  }
  const Result silent = Gate({"-q", "-f", "--auto-threshold", dir / "a.wav", "-o", dir / "q.wav"});
  ASSERT_EQ(silent.code, 0) << silent.err;
  EXPECT_EQ(silent.out, "");
}

TEST(CliGate, RefusesAKeyThatDoesNotFitAndATwiceGivenThreshold) {
  ScratchDir dir;
  Write(dir / "in.wav", Drums(2, 1, 0.5));
  Write(dir / "slow.wav", Drums(1, 1, 0.5, 44100), 44100);
  Write(dir / "three.wav", Drums(3, 1, 0.5));
  Write(dir / "short.wav", Drums(2, 1, 0.4));
  const std::string in = dir / "in.wav";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--sidechain", dir / "slow.wav"}, "the key runs at 44100 Hz, the input at 48000 Hz; they must match"},
      {{"--sidechain", dir / "three.wav"}, "the key has 3 channels, the input 2; it needs 1 or the input's"},
      {{"--sidechain", dir / "short.wav"}, "the key is shorter than the input (19200 frames against 24000)"},
      {{"--auto-threshold", "--threshold", "-30"}, "--auto-threshold sets the threshold itself"},
      {{"--auto-threshold=3", "--param", "Threshold=-30"}, "--auto-threshold sets the threshold itself"},
      {{"--auto-threshold="}, "--auto-threshold= needs a value after '='"},
      {{"--key", "external"}, "--key external needs the key: --sidechain FILE"},
      {{"--key", "internal", "--sidechain", in}, "--sidechain needs --key external"},
      {{"--mode", "loud"}, "--mode: 'loud' is not one of gate|duck"},
  };
  for (const auto& t : cases) {
    std::vector<std::string> args = t.args;
    args.insert(args.end(), {in, "-o", dir / "out.wav"});
    const Result r = Gate(args);
    EXPECT_EQ(r.code, 2) << t.message;
    EXPECT_NE(r.err.find(t.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.wav", "short.wav", "slow.wav", "three.wav"}));
}

// oru-expand takes the same option: the same file as with the threshold given
// by hand at the floor measured here plus the margin.
TEST(CliGate, TheExpanderSetsItsThresholdFromTheFloorToo) {
  ScratchDir dir;
  OruCli::SpeechLikeShape shape;
  shape.seconds = 2.0;
  const std::vector<double> speech = OruCli::SpeechLike(shape);
  Write(dir / "in.wav", Signal{speech});
  const double threshold = FloorDb(Signal{speech}) + 6.0;
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), ORU_EXPAND);
    args.insert(args.end(), {"--module", ORU_EXPANDER_MODULE, "--slope", "8", dir / "in.wav"});
    return OruTest::RunProgram(args);
  };
  const Result automatic = run({"--auto-threshold", "-o", dir / "auto.wav"});
  ASSERT_EQ(automatic.code, 0) << automatic.err;
  char line[128];
  std::snprintf(line, sizeof line, "noise floor %.1f dBFS, threshold %.1f dB", threshold - 6.0, threshold);
  EXPECT_NE(automatic.out.find(line), std::string::npos) << automatic.out;
  const Result manual = run({"--threshold", Num(threshold), "-o", dir / "manual.wav"});
  ASSERT_EQ(manual.code, 0) << manual.err;
  // The samples, not the bytes: the PEAK chunk carries the second it was written.
  const OruTest::Audio a = OruTest::ReadAudio(dir / "auto.wav"), m = OruTest::ReadAudio(dir / "manual.wav");
  EXPECT_EQ(a.format, m.format);
  EXPECT_EQ(a.channels, m.channels);
}

}  // namespace
