// Power follower, attack-release smoother, expander gain curve and gain multiplier, each run
// between a pointer source and sink.
#include "dsp/ApplyGainFilter.h"
#include "dsp/AttackReleaseFilter.h"
#include "dsp/GainExpanderFilter.h"
#include "dsp/InPointerFilter.h"
#include "dsp/OutPointerFilter.h"
#include "dsp/PowerFilter.h"
#include "tests/dsp/TestFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using OruTest::SetRates;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Runs `channels` planar input channels through f (input port i <- source channel i) and
// returns the planar output of its `outputs` channels, pulled in the given block sizes.
std::vector<double> RunFilter(Oru::BaseFilter& f, const std::vector<double>& input, int32_t channels,
                              int32_t outputs, const std::vector<int64_t>& blocks) {
  // The input is planar, so its size must be a multiple of channels; length is the number of
  // samples in each.
  const auto length = static_cast<int64_t>(input.size()) / channels;
  // Both ends start with no buffer. Each block sets its pointers before the pull.
  Oru::InPointerFilter in(nullptr, channels, 0, false);
  Oru::OutPointerFilter out(nullptr, outputs, 0, false);
  for (int32_t c = 0; c < channels; ++c) f.SetInputPort(c, &in, c);
  for (int32_t c = 0; c < outputs; ++c) out.SetInputPort(c, &f, c);
  // Runs once the ports are connected, going from source to sink.
  SetRates(48000, in, f, out);

  // Sized for the whole input. Blocks must not add up to more than length; if they add up to less,
  // the rest stays zero.
  std::vector<double> result(static_cast<size_t>(length * outputs));
  std::vector<double> chunkIn, chunkOut;
  int64_t done = 0;
  for (int64_t size : blocks) {
    chunkIn.assign(static_cast<size_t>(size * channels), 0.0);
    // The channel stride changes from length in the full input to size in the block. With length
    // 2, the second one-sample block takes channel 1 from input[1 * 2 + 1 + 0].
    for (int32_t c = 0; c < channels; ++c)
      for (int64_t k = 0; k < size; ++k) chunkIn[c * size + k] = input[c * length + done + k];
    chunkOut.assign(static_cast<size_t>(size * outputs), 0.0);
    // Set anew for each block, as assign may have moved the vectors.
    in.SetPointer(chunkIn.data(), size);
    out.SetPointer(chunkOut.data(), size);
    // The sink drives the run: it asks f for its samples, and f asks the source. The state of f
    // lives on from block to block, which the split runs below rely on.
    out.Process(size);
    for (int32_t c = 0; c < outputs; ++c)
      for (int64_t k = 0; k < size; ++k) result[c * length + done + k] = chunkOut[c * size + k];
    done += size;
  }
  return result;
}

// An empty block list means one block holding the whole input.
std::vector<double> Run1(Oru::BaseFilter& f, const std::vector<double>& input,
                         std::vector<int64_t> blocks = {}) {
  if (blocks.empty()) blocks.push_back(static_cast<int64_t>(input.size()));
  return RunFilter(f, input, 1, 1, blocks);
}

// A tolerance of 0.0 demands equal values, and a NaN fails at any tolerance. The size check is an
// assertion because the loop indexes both vectors.
void ExpectNear(const std::vector<double>& actual, const std::vector<double>& expected,
                double tolerance = 1e-12) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], tolerance) << "sample " << k;
}

struct RefusedSetting {
  const char* name;
  std::function<void()> set;
  std::function<double()> get;
  const char* text;
};

// Expects set to throw std::out_of_range with exactly this text and to leave the value as it was.
// If nothing is thrown, the failure is recorded and the value is still compared.
void ExpectRefused(const RefusedSetting& r) {
  SCOPED_TRACE(r.name);
  const double before = r.get();
  try {
    r.set();
    ADD_FAILURE() << "accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), r.text);
  }
  const double after = r.get();
  // NaN is not equal to itself, so two NaN readings need their own test.
  EXPECT_TRUE(after == before || (std::isnan(after) && std::isnan(before)));
}

}  // namespace

TEST(PowerFilter, SquaresAndSmoothsAcrossBlocks) {
  Oru::PowerFilter p(1);
  // With the memory left at its initial value, the output is the plain square.
  ExpectNear(Run1(p, {0.5, -0.5, 2.0}), {0.25, 0.25, 4.0}, 0.0);

  Oru::PowerFilter smooth(1), split(1);
  smooth.SetMemory(0.5);
  split.SetMemory(0.5);
  const std::vector<double> ones(4, 1.0);
  // Each output is half the last one plus half the new square: 0.5, then 0.25 + 0.5 = 0.75, and so
  // on.
  const std::vector<double> whole = Run1(smooth, ones);
  ExpectNear(whole, {0.5, 0.75, 0.875, 0.9375}, 0.0);
  // Equal to the last bit only if the second block starts from the power the first one ended with.
  EXPECT_EQ(Run1(split, ones, {2, 2}), whole);
}

// The two large finite values belong here because their squares overflow to infinity, although the
// samples themselves are finite.
TEST(PowerFilter, NonFiniteInputCountsAsFullScaleAndTheMemoryStaysFinite) {
  // Memory 0.5: a full-scale sample adds 0.5 to half the previous power.
  for (double bad : {kNaN, kInf, -kInf, 1e200, -1e160}) {
    SCOPED_TRACE(bad);
    Oru::PowerFilter p(1);
    p.SetMemory(0.5);
    // The bad sample ends the first block, so the next one starts from the stored power. In
    // numbers: 0.125, then 0.0625 + 0.5 = 0.5625, then 0.28125, then 0.140625 + 0.125 = 0.265625.
    const std::vector<double> out = Run1(p, {0.5, bad, 0.0, 0.5}, {2, 2});
    ExpectNear(out, {0.125, 0.5625, 0.28125, 0.265625}, 0.0);
  }
  // A square near the largest double that the smoothing would push past it.
  Oru::PowerFilter p(1);
  p.SetMemory(0.5);
  // 1.3e154 squared is 1.69e308, just under the largest double of about 1.80e308.
  const std::vector<double> out = Run1(p, {1.3e154, 1.3e154, 0.0});
  EXPECT_TRUE(std::isfinite(out[1]));
  EXPECT_TRUE(std::isfinite(out[2]));
}

TEST(PowerFilter, MemoryRange) {
  Oru::PowerFilter p(1);
  p.SetMemory(0.25);
  const char* text = "Memory factor must be a positive value less than 1 (so that it doesn't diverge)";
  // The range includes 0 but not 1: at 1 the old power would not fade.
  for (double m : {1.0, -0.01, kNaN, kInf})
    ExpectRefused({"memory", [&] { p.SetMemory(m); }, [&] { return p.GetMemory(); }, text});
  EXPECT_EQ(p.GetMemory(), 0.25);
  for (double m : {0.0, 0.999}) {
    EXPECT_NO_THROW(p.SetMemory(m));
    EXPECT_EQ(p.GetMemory(), m);
  }
}

// The factor is the share of the old value that is kept. Rising towards 1 with 0.5 gives 0.5,
// 0.75, 0.875; falling towards 0 with 0.9 gives 0.7875 and 0.70875.
TEST(AttackReleaseFilter, RisesWithAttackFallsWithReleaseAcrossBlocks) {
  const std::vector<double> step{1, 1, 1, 0, 0};
  const std::vector<double> expected{0.5, 0.75, 0.875, 0.7875, 0.70875};
  Oru::AttackReleaseFilter whole(1), split(1);
  for (auto* f : {&whole, &split}) {
    f->SetAttack(0.5);
    f->SetRelease(0.9);
  }
  const std::vector<double> a = Run1(whole, step);
  ExpectNear(a, expected);
  // Split where the input turns from 1 to 0, so the first falling sample depends on the value
  // carried over.
  EXPECT_EQ(Run1(split, step, {3, 2}), a);

  Oru::AttackReleaseFilter untouched(1);
  // Without any factor set, the filter holds its starting value of 0 whatever comes in.
  EXPECT_EQ(Run1(untouched, std::vector<double>(8, 1.0)), std::vector<double>(8, 0.0));
}

TEST(AttackReleaseFilter, FactorsMustBePositive) {
  Oru::AttackReleaseFilter f(1);
  f.SetAttack(0.3);
  f.SetRelease(0.6);
  for (double k : {0.0, -1.0, kNaN}) {
    ExpectRefused({"attack", [&] { f.SetAttack(k); }, [&] { return f.GetAttack(); },
                   "Attack factor must be strictly positive value"});
    ExpectRefused({"release", [&] { f.SetRelease(k); }, [&] { return f.GetRelease(); },
                   "Release factor must be strictly positive value"});
  }
  EXPECT_NO_THROW(f.SetAttack(1.0));
  EXPECT_NO_THROW(f.SetRelease(1e-9));
  EXPECT_EQ(f.GetAttack(), 1.0);
  EXPECT_EQ(f.GetRelease(), 1e-9);
}

// The table has 1024 entries per unit of power over threshold, so 65536 entries reach up to 64.
// Entry 0 is closed even at slope 1: 0.5/1024 truncates to it and gives 0, while 1/1024 reaches
// entry 1 and passes.
TEST(GainExpanderFilter, SlopeOnePassesEverythingAboveTheTableFloor) {
  Oru::GainExpanderFilter g(1);
  const std::vector<double>& table = g.GetGainTable();
  ASSERT_EQ(table.size(), 65536u);
  EXPECT_EQ(table[0], 0.0);
  for (size_t i = 1; i < table.size(); ++i) ASSERT_EQ(table[i], 1.0) << i;
  ExpectNear(Run1(g, {0.0, 0.5 / 1024, 1.0 / 1024, 0.3, 100.0}), {0, 0, 1, 1, 1}, 0.0);
}

TEST(GainExpanderFilter, CurveValues) {
  struct Case {
    double threshold, slope, power, gain, tolerance;
  };
  const Case cases[] = {
      {1.0, 2, 0.5, 0.70711, 1e-5},    {1.0, 2, 1.0, 0.99942, 1e-5},   {1.0, 2, 1.0 / 1024, 0.03125, 1e-5},
      {1.0, 2, 64.0, 0.9999998, 1e-7}, {1.0, 2, 1e9, 0.9999998, 1e-7}, {1.0, 4, 0.5, 0.35355, 1e-5},
      {1.0, 4, 0.0, 0.0, 0.0},         {1.0, 100, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.slope) + " @ " + std::to_string(c.power));
    Oru::GainExpanderFilter g(1);
    g.SetThreshold(c.threshold);
    g.SetSlope(c.slope);
    EXPECT_NEAR(Run1(g, {c.power})[0], c.gain, c.tolerance);
  }

  // The threshold scales the input before the lookup: 0.005 / 0.01 is entry 512.
  Oru::GainExpanderFilter g(1);
  g.SetSlope(3);
  g.SetThreshold(0.01);
  EXPECT_EQ(Run1(g, {0.005})[0], g.GetGainTable()[512]);
}

// TableIndex takes the power already divided by the threshold and multiplied by 1024. Truncation
// towards zero sends values between -1 and 0 to entry 0; from -1.0 down, as for NaN and
// infinities, the last entry is used.
TEST(GainExpanderFilter, OutOfTableInputsTakeTheLastEntry) {
  struct Case {
    double v;
    uint32_t index;
  };
  const Case cases[] = {
      {0.0, 0},      {-0.0, 0},     {0.999, 0},     {512.7, 512},   {65535.9, 65535}, {65536.0, 65535},
      {3e9, 65535},  {-1e-12, 0},   {-0.5, 0},      {-0.999, 0},    {-1.0, 65535},    {-3e9, 65535},
      {kNaN, 65535}, {kInf, 65535}, {-kInf, 65535}, {1e300, 65535},
  };
  for (const Case& c : cases) EXPECT_EQ(Oru::GainExpanderFilter::TableIndex(c.v), c.index) << c.v;

  Oru::GainExpanderFilter g(1);
  g.SetSlope(2);
  // At slope 2 this is just under 1, so inputs beyond the table pass almost unchanged.
  const double last = g.GetGainTable()[65535];
  const std::vector<double> out = Run1(g, {-0.1, kNaN, kInf, 64.0});
  EXPECT_EQ(out, std::vector<double>(4, last));
  // Less than 1/1024 of the threshold below zero truncates to entry 0: closed, like silence.
  Oru::GainExpanderFilter nearZero(1);
  // -0.0005 * 1024 = -0.512, which truncates to 0, whereas -0.1 above gives -102.4 and takes the
  // last entry.
  nearZero.SetSlope(2);
  EXPECT_EQ(Run1(nearZero, {-0.0005}), std::vector<double>{0.0});
}

TEST(GainExpanderFilter, RefusedSettingsChangeNothing) {
  Oru::GainExpanderFilter g(1);
  g.SetThreshold(0.5);
  g.SetSlope(3);
  g.SetSoftness(0.01);
  // Must be a copy: the getter returns a reference, which would change along with the table and
  // make the comparison below meaningless.
  const std::vector<double> table = g.GetGainTable();
  for (double v : {0.0, -1.0, kNaN}) {
    ExpectRefused({"threshold", [&] { g.SetThreshold(v); }, [&] { return g.GetThreshold(); },
                   "Threshold factor must be strictly positive value"});
    ExpectRefused({"softness", [&] { g.SetSoftness(v); }, [&] { return g.GetSoftness(); },
                   "Softness factor must be strictly positive value"});
  }
  // Slope has a different lower bound from the other two: 0.5 is positive and still refused, while
  // 1 itself is accepted.
  for (double v : {0.5, 0.0, kNaN})
    ExpectRefused({"slope", [&] { g.SetSlope(v); }, [&] { return g.GetSlope(); },
                   "Slope factor must be higher than or equal to 1"});
  EXPECT_EQ(g.GetGainTable(), table);
  EXPECT_NO_THROW(g.SetSlope(1));
  EXPECT_EQ(g.GetSlope(), 1.0);
}

TEST(GainExpanderFilter, ThresholdAppliesWithoutRebuildSlopeAndSoftnessRebuild) {
  Oru::GainExpanderFilter g(1);
  g.SetSlope(2);
  const std::vector<double> table = g.GetGainTable();
  const double* data = g.GetGainTable().data();

  g.SetThreshold(0.25);
  EXPECT_EQ(g.GetGainTable(), table);
  // 0.125 / 0.25 is again 0.5, entry 512 of the unchanged table; the threshold acts on the input,
  // not on the entries.
  EXPECT_EQ(Run1(g, {0.125})[0], table[512]);

  g.SetSoftness(1.0);
  // Entry 1024 is the threshold itself, where softness is plain to see: 10^(-1/40) = 0.944 at
  // softness 1.
  EXPECT_NE(g.GetGainTable()[1024], table[1024]);
  const std::vector<double> soft = g.GetGainTable();
  g.SetSlope(5);
  EXPECT_LT(g.GetGainTable()[512], soft[512]);
  EXPECT_EQ(g.GetGainTable().data(), data);  // refilled in place
  EXPECT_EQ(g.GetGainTable().size(), 65536u);
}

// Filled lazily or rebuilt in full, every entry is the same double, bit for bit.
TEST(GainExpanderFilter, LazyEntriesEqualTheFullRebuildBitForBit) {
  struct Setting {
    double slope, softness;
  };
  const Setting settings[] = {{1, 1e-4}, {2, 1e-4},   {2, 0.01},  {3.7, 0.5},
                              {10, 1.0}, {100, 1e-4}, {100, 1.0}, {57, 0.0316}};
  // Powers hitting every entry once, in an order unlike the table's.
  std::vector<double> powers(65536 + 3);
  // The multiplier is odd, so multiplying modulo 65536 reaches each entry exactly once. Adding 0.5
  // aims at the middle of an entry, where rounding cannot slip into its neighbour.
  for (uint32_t j = 0; j < 65536; ++j) powers[j] = ((j * 40503u) % 65536 + 0.5) / 1024.0;
  // These three reach the last entry, entry 0 and the last again. They are already filled by then
  // and must not raise the count.
  powers[65536] = 1e9;
  powers[65537] = 0.0;
  powers[65538] = -3.0;

  // One graph for every setting, so the table goes through many generations.
  Oru::GainExpanderFilter lazy(1);
  // Wired by hand instead of through RunFilter, so that one filter with one set of connections
  // serves the whole loop.
  Oru::InPointerFilter source(nullptr, 1, 0, false);
  Oru::OutPointerFilter sink(nullptr, 1, 0, false);
  lazy.SetInputPort(0, &source, 0);
  sink.SetInputPort(0, &lazy, 0);
  SetRates(48000, source, lazy, sink);
  auto run = [&](const std::vector<double>& x) {
    std::vector<double> y(x.size());
    source.SetPointer(x.data(), static_cast<int64_t>(x.size()));
    sink.SetPointer(y.data(), static_cast<int64_t>(y.size()));
    sink.Process(static_cast<int64_t>(x.size()));
    return y;
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(std::to_string(s.slope) + " / " + std::to_string(s.softness));
    // Several changes before a block cost nothing each; only the last settings count.
    lazy.SetSlope(s.slope + 1.0);
    lazy.SetSoftness(s.softness * 2.0);
    const uint64_t computed = lazy.EntriesComputed();
    lazy.SetSlope(s.slope);
    lazy.SetSoftness(s.softness);
    EXPECT_EQ(lazy.EntriesComputed(), computed);

    // A block touching a few entries computes exactly those.
    run({0.5, 0.5, 0.25, 0.5, 100.0});
    // 0.5 is entry 512, 0.25 is entry 256 and 100.0 takes the last one: three entries for five
    // samples.
    EXPECT_EQ(lazy.EntriesComputed() - computed, 3u);
    EXPECT_TRUE(lazy.EntryFilled(512));
    EXPECT_FALSE(lazy.EntryFilled(513));

    const std::vector<double> out = run(powers);
    // Counted from before the short block, so its three entries are part of the 65536; computing
    // them again would give more.
    EXPECT_EQ(lazy.EntriesComputed() - computed, 65536u);

    Oru::GainExpanderFilter eager(1);
    eager.SetSlope(s.slope);
    eager.SetSoftness(s.softness);
    eager.RebuildGainTable();
    const double* want = eager.TableData();
    // Checked before the tables are compared, since an entry that is not filled has no meaningful
    // value yet.
    for (uint32_t i = 0; i < 65536; ++i) ASSERT_TRUE(lazy.EntryFilled(i)) << i;
    // Compares bytes, so even a difference in the last bit or in the sign of zero counts.
    EXPECT_EQ(std::memcmp(lazy.TableData(), want, 65536 * sizeof(double)), 0);
    for (size_t j = 0; j < powers.size(); ++j) {
      const double v = want[Oru::GainExpanderFilter::TableIndex(powers[j] * 1024.0)];
      ASSERT_EQ(std::memcmp(&out[j], &v, sizeof v), 0) << j;
    }
    // And the same expression as the table's definition.
    for (int32_t i : {1, 512, 1024, 65535}) {
      // L is the distance below the threshold in decibels: entry 512 gives 3.01. With slope 2 and
      // little softness the exponent is about -6.02 / 40 = -0.1505, a gain of 0.7071.
      const double L = std::log10(i * 0.0009765625) * -10.0;
      EXPECT_EQ(want[i], std::pow(10.0, (s.slope - 1.0) * ((std::sqrt(L * L + s.softness) + L) / -40.0)));
    }
  }
}

TEST(ApplyGainFilter, MultipliesSignalByGainPerChannel) {
  Oru::ApplyGainFilter one(1);
  ASSERT_EQ(one.GetInputPortCount(), 2);
  // planar: channel 0 = gain, channel 1 = signal
  ExpectNear(RunFilter(one, {0.5, 0.0, 2.0, /* signal */ 0.8, 0.9, -0.25}, 2, 1, {3}), {0.4, 0.0, -0.5}, 0.0);

  // Inputs come in pairs, gain then signal, for each channel. The outputs are 0.5 * 3 and 1 * 4,
  // then 0.25 * 8 and 0 * 9, pulled one sample at a time.
  Oru::ApplyGainFilter two(2);
  ASSERT_EQ(two.GetInputPortCount(), 4);
  ASSERT_EQ(two.GetOutputPortCount(), 2);
  const std::vector<double> in{/* gain 0 */ 0.5,  1.0, /* signal 0 */ 3.0, 4.0,
                               /* gain 1 */ 0.25, 0.0, /* signal 1 */ 8.0, 9.0};
  ExpectNear(RunFilter(two, in, 4, 2, {1, 1}), {1.5, 4.0, 2.0, 0.0}, 0.0);

  // A signal that is no number or infinite comes out as silence; huge finite values scale.
  Oru::ApplyGainFilter guarded(1);
  ExpectNear(RunFilter(guarded, {0.5, 0.5, 0.5, 0.5, /* signal */ kNaN, kInf, -kInf, 1e200}, 2, 1, {4}),
             {0.0, 0.0, 0.0, 0.5e200}, 0.0);
}
