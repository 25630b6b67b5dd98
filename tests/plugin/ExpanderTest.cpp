#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin/ExpanderParams.h"
#include "plugin/OruExpander.h"
#include "plugin/PluginIdentity.h"
#include "tests/plugin/HostSide.h"
#include "tests/support/ExpanderReference.h"

namespace {

using OruTest::ExpanderReference;
using Settings = OruTest::ExpanderSettings;

std::vector<double> Values(const IPluginCore& plug) {
  std::vector<double> v;
  for (int32_t i = 0; i < plug.ParamCount(); ++i) v.push_back(plug.ParamAt(i)->Value());
  return v;
}

StateChunk ChunkOf(const std::vector<double>& values) {
  StateChunk chunk;
  for (double v : values) chunk.PutDouble(v);
  return chunk;
}

// Bursts of a tone at levels from well above to far below the thresholds
// used, with silence and a low noise floor between them.
std::vector<double> TestSignal(size_t n) {
  std::vector<double> s(n);
  uint32_t noise = 12345;
  const double levels[] = {0.9, 0.02, 0.3, 0.001, 0.6, 0.05, 0.0, 0.2};
  for (size_t k = 0; k < n; ++k) {
    noise = noise * 1664525u + 1013904223u;
    const double floorNoise = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 2e-4;
    const double level = levels[(k / 700) % 8];
    s[k] = level * std::sin(0.031 * static_cast<double>(k)) + floorNoise;
  }
  return s;
}

TEST(Expander, ParametersFollowTheTable) {
  OruExpander plug;
  ASSERT_EQ(plug.ParamCount(), 5);
  struct Expect {
    const char* name;
    const char* unit;
    int precision;
    double knob;
  };
  const Expect expected[] = {{"Attack", "ms", 1, 0.30151},
                             {"Release", "ms", 1, 0.30151},
                             {"Threshold", "dB", 1, 1.0},
                             {"Slope", "-", 0, 0.10050},
                             {"Softness", "-", 1, 0.70711}};
  for (int32_t i = 0; i < 5; ++i) {
    const IPluginParameter& p = *plug.ParamAt(i);
    EXPECT_STREQ(p.Name(), expected[i].name);
    EXPECT_STREQ(p.UnitForDisplay(), expected[i].unit);
    EXPECT_EQ(p.Kind(), kParamContinuous);
    EXPECT_EQ(p.CurveExponent(), 2.0);
    EXPECT_EQ(p.DisplayPrecision(), expected[i].precision);
    EXPECT_TRUE(p.IsAutomatable());
    EXPECT_NEAR(p.ToNormalized(p.Value()), expected[i].knob, 1e-5) << p.Name();
  }
  EXPECT_DOUBLE_EQ(plug.ParamAt(0)->FromNormalized(0.5), 25.75);
  EXPECT_DOUBLE_EQ(plug.ParamAt(2)->FromNormalized(0.5), -45.0);
  char text[128];
  plug.ParamAt(3)->FormatValue(0.5, true, true, text, sizeof text);
  EXPECT_STREQ(text, "25");  // 25.75 shown with "%d"
}

TEST(Expander, IdentityAndDeclarations) {
  OruExpander plug;
  EXPECT_STREQ(plug.EffectName(), "OruExpander");
  EXPECT_STREQ(plug.VendorName(), "Pemberlix");
  EXPECT_STREQ(plug.ProductName(), "");
  EXPECT_EQ(plug.Version(), 0x00010001);
  EXPECT_EQ(plug.UniqueId(), 0x6E336C33);
  EXPECT_EQ(plug.VendorId(), 0x5A656C71);
  EXPECT_EQ(plug.BindingKind(), 1);
  EXPECT_TRUE(plug.LegalIO(1, 1));
  EXPECT_FALSE(plug.LegalIO(2, 2));
  EXPECT_EQ(plug.InputChannelCount(), 1);
  EXPECT_EQ(plug.OutputChannelCount(), 1);
  EXPECT_FALSE(plug.TakesMidi());
  EXPECT_FALSE(plug.IsInstrument());
  EXPECT_EQ(plug.LatencySamples(), 0);
  const uint8_t classId[16] = {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F,
                               0x5A, 0x65, 0x6C, 0x71, 0x6E, 0x33, 0x6C, 0x33};
  EXPECT_EQ(std::memcmp(OruIdentity::kClassId, classId, 16), 0);
  ASSERT_EQ(plug.PresetCount(), 1);
  EXPECT_STREQ(plug.PresetAt(0)->name, "-");
}

// The plug-in base carries the project's version packed as major * 65536 +
// minor * 256 + patch.
TEST(Expander, VersionIsTheProjectVersionPacked) {
  int major = -1, minor = 0, patch = 0;
  ASSERT_GE(std::sscanf(ORU_PROJECT_VERSION, "%d.%d.%d", &major, &minor, &patch), 1) << ORU_PROJECT_VERSION;
  OruExpander plug;
  EXPECT_EQ(plug.Version(), major * 65536 + minor * 256 + patch);
}

TEST(Expander, DefaultChunkByteForByte) {
  OruExpander plug;
  const uint8_t expected[40] = {0, 0, 0, 0, 0, 0, 0x24, 0x40, 0, 0, 0, 0,    0, 0, 0x24, 0x40, 0, 0, 0, 0,
                                0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0x40, 0, 0, 0,    0,    0, 0, 0, 0xc0};
  StateChunk chunk;
  ASSERT_TRUE(plug.WriteState(chunk));
  ASSERT_EQ(chunk.Size(), 40);
  EXPECT_EQ(std::memcmp(chunk.Data(), expected, 40), 0);
  const StateChunk& preset = plug.PresetAt(0)->chunk;
  ASSERT_EQ(preset.Size(), 40);
  EXPECT_EQ(std::memcmp(preset.Data(), expected, 40), 0);
}

TEST(Expander, ChunksThatAreShortOutOfRangeOrNotFinite) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> stored;
    int bytes;
    int32_t result;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {{20, 30, -10, 4, -1}, 40, 40, {20, 30, -10, 4, -1}},
      {{20, 30, -10, 4, -1}, 36, -1, {20, 30, -10, 4, 0.0}},  // Softness missing: 0.0 fits
      {{20, 30}, 16, -1, {20, 30, 0.0, 2.0, -2.0}},           // Threshold 0.0, the rest untouched
      {{500, 0.5, 7, 1000, -9}, 40, 40, {100, 1, 0, 100, -4}},
      {{nan, nan, nan, nan, nan}, 40, 40, {1, 1, 0, 1, 0}},
      {{inf, -inf, -inf, inf, inf}, 40, 40, {100, 1, -60, 100, 0}},
  };
  for (const Case& c : cases) {
    HostSide plug;
    plug.Initialize();
    plug.SetupProcessing(48000.0, 256);
    StateChunk full = ChunkOf(c.stored);
    StateChunk chunk;
    chunk.PutBytes(full.Data(), c.bytes);
    EXPECT_EQ(plug.ReadState(chunk, 0), c.result);
    EXPECT_EQ(Values(plug), c.expected);
    // Every value reached the filters without a refused setting: a block runs.
    std::vector<double> in(64, 0.5), out(64, -1.0);
    EXPECT_NO_THROW(plug.Block(in.data(), out.data(), 64));
    for (double y : out) EXPECT_TRUE(std::isfinite(y));
  }
}

TEST(Expander, PresetRecall) {
  HostSide plug;
  plug.HostSetsNormalized(OruParams::kThreshold, 0.5);
  plug.HostSetsNormalized(OruParams::kSlope, 1.0);
  EXPECT_TRUE(plug.RecallPreset(0));
  EXPECT_EQ(Values(plug), (std::vector<double>{10, 10, 0, 2, -2}));
  EXPECT_FALSE(plug.RecallPreset(1));
}

// Runs the plug-in over the signal in blocks of changing size, applying the
// settings changes at block starts the way a host would, and compares every
// sample with the reference.
struct Change {
  size_t at;
  int32_t index;      // parameter, or -1 for bypass on, -2 for bypass off, -3 for a chunk
  double normalized;  // for parameters
};

void RunAndCompare(double fs, bool singlePrecision) {
  HostSide plug;
  plug.Initialize();
  plug.SetupProcessing(fs, 1024);

  const std::vector<double> signal = TestSignal(12000);
  const int32_t sizes[] = {1, 7, 64, 333, 1024, 2, 512, 999, 128};
  const Change changes[] = {
      {2000, OruParams::kThreshold, 0.5},  // -45 dB
      {2000, OruParams::kSlope, 0.3},      // 9.91
      {3500, OruParams::kSoftness, 0.2},   // -3.84
      {4200, OruParams::kAttack, 0.1},     // 1.99 ms
      {4200, OruParams::kRelease, 0.9},    // 81.19 ms
      {5000, 5, 0.0},                      // no such parameter: nothing changes
      {6000, -1, 0.0},                     // bypass
      {7000, -2, 0.0},
      {8000, -3, 0.0},                     // a state chunk from the host
      {9500, OruParams::kSoftness, 1.0},   // hard-ish knee: 0
      {9500, OruParams::kThreshold, 0.9},  // -11.4 dB
  };
  const Settings fromChunk{3.0, 40.0, -30.0, 4.0, -1.0};

  Settings s;
  ExpanderReference ref(s, fs);
  std::vector<double> expected(signal.size()), actual(signal.size());
  std::vector<bool> bypassedAt(signal.size());
  bool bypass = false;
  size_t pos = 0, sizeIndex = 0, next = 0;
  while (pos < signal.size()) {
    for (; next < std::size(changes) && changes[next].at <= pos; ++next) {
      const Change& c = changes[next];
      if (c.index == -1 || c.index == -2) {
        bypass = c.index == -1;
        plug.SetBypass(bypass);
      } else if (c.index == -3) {
        plug.ReadState(ChunkOf({fromChunk.attackMs, fromChunk.releaseMs, fromChunk.thresholdDb,
                                fromChunk.slope, fromChunk.softness}),
                       0);
        s = fromChunk;
      } else if (c.index >= OruParams::kCount) {
        plug.ParamChanged(c.index);
      } else {
        plug.HostSetsNormalized(c.index, c.normalized);
        double* fields[] = {&s.attackMs, &s.releaseMs, &s.thresholdDb, &s.slope, &s.softness};
        *fields[c.index] = plug.ParamAt(c.index)->Value();
      }
      ref.Set(s);
    }
    const size_t n =
        std::min<size_t>(static_cast<size_t>(sizes[sizeIndex++ % std::size(sizes)]), signal.size() - pos);
    if (singlePrecision) {
      std::vector<float> in(n), out(n);
      for (size_t k = 0; k < n; ++k) in[k] = static_cast<float>(signal[pos + k]);
      plug.BlockSingle(in.data(), out.data(), static_cast<int32_t>(n));
      for (size_t k = 0; k < n; ++k) {
        actual[pos + k] = out[k];
        const double x = in[k];
        expected[pos + k] = bypass ? x : ref.Process(x);
      }
    } else {
      std::vector<double> in(signal.begin() + static_cast<long>(pos),
                             signal.begin() + static_cast<long>(pos + n));
      std::vector<double> out(n, 123.0);
      plug.Block(in.data(), out.data(), static_cast<int32_t>(n));
      for (size_t k = 0; k < n; ++k) {
        actual[pos + k] = out[k];
        expected[pos + k] = bypass ? in[k] : ref.Process(in[k]);
      }
    }
    for (size_t k = 0; k < n; ++k) bypassedAt[pos + k] = bypass;
    pos += n;
  }
  EXPECT_EQ(next, std::size(changes));
  EXPECT_GT(std::count(bypassedAt.begin(), bypassedAt.end(), true), 900);

  const double tolerance = singlePrecision ? 1e-7 : 1e-12;
  int mismatches = 0;
  for (size_t k = 0; k < signal.size(); ++k) {
    if (bypassedAt[k] && actual[k] != expected[k] && ++mismatches <= 5)
      ADD_FAILURE() << "bypass sample " << k << ": " << actual[k] << " vs "
                    << expected[k];  // bypass is exact
    if (std::fabs(actual[k] - expected[k]) > tolerance * (1.0 + std::fabs(expected[k]))) {
      if (++mismatches <= 5) ADD_FAILURE() << "sample " << k << ": " << actual[k] << " vs " << expected[k];
    }
  }
  EXPECT_EQ(mismatches, 0);

  // The expander does work on this signal: quiet passages come out attenuated.
  double quietIn = 0, quietOut = 0;
  for (size_t k = 2100; k < 2800; ++k) {
    quietIn += std::fabs(signal[k]);
    quietOut += std::fabs(actual[k]);
  }
  EXPECT_LT(quietOut, 0.5 * quietIn);
}

TEST(Expander, MatchesAnIndependentComputationAt48k) { RunAndCompare(48000.0, false); }
TEST(Expander, MatchesAnIndependentComputationAtAFractionalRate) { RunAndCompare(48000.7, false); }
TEST(Expander, MatchesAnIndependentComputationInSinglePrecision) { RunAndCompare(44100.0, true); }

TEST(Expander, FactorsUseTheFractionalRate) {
  // Slope 1 makes the target gain 1 for any audible input, so the output is the
  // input times the attack step response 1 - a^(k+1), a from the exact rate.
  for (double fs : {48000.0, 48000.7}) {
    HostSide plug;
    plug.Initialize();
    plug.SetupProcessing(fs, 512);
    plug.ReadState(ChunkOf({10.0, 10.0, 0.0, 1.0, -2.0}), 0);
    std::vector<double> in(512, 0.5), out(512);
    plug.Block(in.data(), out.data(), 512);
    const double a = std::exp(-1.0 / (10.0 * 0.001 * fs));
    const double aWholeRate = std::exp(-1.0 / (10.0 * 0.001 * std::floor(fs)));
    for (size_t k = 0; k < out.size(); ++k) {
      const double want = 0.5 * (1.0 - std::pow(a, static_cast<double>(k + 1)));
      ASSERT_NEAR(out[k], want, 1e-13) << "fs " << fs << " sample " << k;
    }
    if (fs != std::floor(fs)) {
      const double wrong = 0.5 * (1.0 - std::pow(aWholeRate, 512.0));
      EXPECT_GT(std::fabs(out[511] - wrong), 1e-10) << "the check can tell the two rates apart";
    }
  }
}

TEST(Expander, VeryLowRatesStillGiveValidFactors) {
  // At 1.2 Hz a 1 ms time gives exp(-833), which underflows to 0; the smoother
  // would refuse it and the reset would stop half-way.
  HostSide plug;
  plug.Initialize();
  plug.SetupProcessing(48000.0, 64);
  ASSERT_EQ(plug.ReadState(ChunkOf({1.0, 1.0, 0.0, 2.0, -2.0}), 0), 40);
  ASSERT_NO_THROW(plug.SetupProcessing(1.2, 64));
  std::vector<double> in(64, 0.5), out(64, -1.0);
  ASSERT_NO_THROW(plug.Block(in.data(), out.data(), 64));
  // An instant attack follows the gain curve at once: power 0.25 against a 0 dB
  // threshold is entry 256 of the table.
  const double L = -10.0 * std::log10(256.0 / 1024.0);
  const double gain = std::pow(10.0, (2.0 - 1.0) * (std::sqrt(L * L + 0.01) + L) / -40.0);
  EXPECT_NEAR(out[63], 0.5 * gain, 1e-12);
}

TEST(Expander, ParamChangedOutsideTheTableChangesNothing) {
  HostSide a, b;
  for (HostSide* p : {&a, &b}) {
    p->Initialize();
    p->SetupProcessing(48000.0, 256);
  }
  b.ParamChanged(5);
  b.ParamChanged(-1);
  std::vector<double> in = TestSignal(256), outA(256), outB(256);
  a.Block(in.data(), outA.data(), 256);
  b.Block(in.data(), outB.data(), 256);
  EXPECT_EQ(outA, outB);
}

}  // namespace

// Setting an instance up (construction, preset recall, set-up, state, every
// parameter) computes no gain-table entry; the first block computes only the
// entries its samples need, and a Slope change costs nothing until then.
TEST(Expander, SetUpComputesNoTableEntriesAndABlockOnlyThoseItTouches) {
  HostSide plug;
  plug.Initialize();
  plug.SetupProcessing(48000.0, 512);
  plug.Activate();
  EXPECT_EQ(plug.ReadState(ChunkOf({1.0, 60.0, -42.0, 12.0, -1.0}), 0), 40);
  for (int32_t i = 0; i < OruParams::kCount; ++i) plug.HostSetsNormalized(i, 0.5);
  EXPECT_EQ(plug.GainCurve().EntriesComputed(), 0u);

  std::vector<double> in(512), out(512);
  for (size_t k = 0; k < in.size(); ++k) in[k] = 0.3 * std::sin(0.05 * static_cast<double>(k));
  plug.Block(in.data(), out.data(), 512);
  const uint64_t first = plug.GainCurve().EntriesComputed();
  EXPECT_GT(first, 0u);
  EXPECT_LE(first, 512u);
  plug.Block(in.data(), out.data(), 512);
  EXPECT_LE(plug.GainCurve().EntriesComputed() - first, 512u);

  const uint64_t before = plug.GainCurve().EntriesComputed();
  for (int i = 0; i < 10; ++i) plug.HostSetsNormalized(OruParams::kSlope, 0.1 * i);
  EXPECT_EQ(plug.GainCurve().EntriesComputed(), before);
}

// Sample-accurate Slope automation: a 512-frame block run in 128 pieces (as
// process splits it) with a new Slope before each. Every piece starts a new
// table generation, so it computes at least the entry of its first sample and
// at most one per sample: 128 x (entries touched), never 128 rebuilds.
TEST(Expander, SlopePointsInsideABlockFillOnlyWhatEachPieceTouches) {
  HostSide plug;
  plug.Initialize();
  plug.SetupProcessing(48000.0, 512);
  plug.Activate();
  EXPECT_EQ(plug.ReadState(ChunkOf({1.0, 60.0, -42.0, 12.0, -1.0}), 0), 40);
  std::vector<double> in = TestSignal(512), out(512);
  constexpr int32_t piece = 4;
  uint64_t total = 0;
  for (int32_t at = 0; at < 512; at += piece) {
    plug.HostSetsNormalized(OruParams::kSlope, (at / piece) % 2 ? 0.3 : 0.4);
    const uint64_t before = plug.GainCurve().EntriesComputed();
    plug.Block(in.data() + at, out.data() + at, piece);
    const uint64_t computed = plug.GainCurve().EntriesComputed() - before;
    EXPECT_GE(computed, 1u) << "piece at " << at;
    EXPECT_LE(computed, static_cast<uint64_t>(piece)) << "piece at " << at;
    total += computed;
  }
  EXPECT_LE(total, 512u);
}
