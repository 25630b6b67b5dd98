// The schedule that drives a graph from a list: the pull's order, its samples bit for bit
// (whole blocks and blocks run in pieces), and the pull itself where rates differ.
#include "dsp/AttackReleaseFilter.h"
#include "dsp/FilterSchedule.h"
#include "dsp/PowerFilter.h"
#include "tests/dsp/TestFilters.h"
#include "tools/testbed/ExpanderGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

using OruTest::Probe;
using OruTest::RampSource;
using OruTest::SetRates;

TEST(FilterSchedule, RunsEachFilterOnceUpstreamFirstInPortOrder) {
  // s feeds left and right, which meet in g; s also feeds both inputs of f.
  RampSource s;
  Probe left(1, 1), right(1, 1), g(2, 1), f(2, 1);
  left.SetInputPort(0, &s, 0);
  right.SetInputPort(0, &s, 0);
  g.SetInputPort(0, &right, 0);
  g.SetInputPort(1, &left, 0);
  f.SetInputPort(0, &s, 0);
  f.SetInputPort(1, &s, 0);
  SetRates(48000, s, left, right, g, f);

  Oru::FilterSchedule schedule;
  schedule.Build(g);
  EXPECT_EQ(schedule.Order(), (std::vector<Oru::BaseFilter*>{&s, &right, &left, &g}));
  schedule.Process(8);
  schedule.Process(8);
  EXPECT_EQ(s.computeCount, 2);
  EXPECT_EQ(left.computeCount, 2);
  EXPECT_EQ(right.computeCount, 2);
  EXPECT_EQ(g.computeCount, 2);
  EXPECT_DOUBLE_EQ(g.GetOutputBlock(0)[7], 15.0);  // the second block of the ramp

  Oru::FilterSchedule other;
  other.Build(f);
  EXPECT_EQ(other.Order(), (std::vector<Oru::BaseFilter*>{&s, &f}));
}

TEST(FilterSchedule, EqualsThePullBitForBitInBlocksAndPiecesWithChangesBetweenBlocks) {
  OruTest::BurstSignal signal;
  signal.seconds = 0.8;
  signal.period = 0.2;
  const std::vector<double> x = signal.Make();
  const int64_t total = static_cast<int64_t>(x.size());
  // The plug-in's 1 ms power average, so the follower's history matters too.
  const double memory = std::exp(-1000.0 / 48000.0);

  struct Change {
    size_t block;
    double slope, thresholdDb, attackMs;
  };
  const Change changes[] = {{3, 8.0, -24.0, 1.0}, {9, 2.0, -40.0, 20.0}, {10, 30.0, -30.0, 0.5}};
  const int64_t sizes[] = {1, 7, 32, 64, 512, 0, 4096, 3, 1000, 63, 2048};
  const int64_t pieces[] = {0, 1, 8, 16, 64};  // 0: whole blocks

  // The pull: each block once through the sink.
  OruTest::ExpanderGraph pulled(48000, OruTest::kGraphSettings);
  pulled.powerFilter.SetMemory(memory);
  std::vector<double> want(x.size(), -9.0);

  for (int64_t piece : pieces) {
    SCOPED_TRACE(piece);
    OruTest::ExpanderGraph graph(48000, OruTest::kGraphSettings);
    graph.powerFilter.SetMemory(memory);
    Oru::FilterSchedule schedule;
    schedule.Build(graph.outFilter);
    schedule.SetPiece(piece);
    std::vector<double> y(x.size(), -9.0);
    int64_t done = 0;
    for (size_t b = 0; done < total; ++b) {
      for (const Change& c : changes) {
        if (c.block != b) continue;
        for (OruTest::ExpanderGraph* g : {&graph, &pulled}) {
          g->gainExpanderFilter.SetSlope(c.slope);
          g->gainExpanderFilter.SetThreshold(std::pow(10.0, c.thresholdDb / 10.0));
          g->attackReleaseFilter.SetAttack(OruTest::SmoothingFactor(c.attackMs, 48000));
        }
      }
      const int64_t size = std::min(sizes[b % std::size(sizes)], total - done);
      if (piece == 0) pulled.ProcessBlock(x.data() + done, want.data() + done, size);
      graph.inFilter.SetPointer(x.data() + done, size);
      graph.outFilter.SetPointer(y.data() + done, size);
      schedule.Process(size);
      done += size;
    }
    ASSERT_EQ(std::memcmp(y.data(), want.data(), x.size() * sizeof(double)), 0);
  }
  // Bit for bit means something only if the expander both passed and closed.
  double largest = 0.0, smallest = 1.0;
  for (size_t k = 0; k < x.size(); ++k) {
    if (std::fabs(x[k]) < 1e-4) continue;
    largest = std::max(largest, std::fabs(want[k] / x[k]));
    smallest = std::min(smallest, std::fabs(want[k] / x[k]));
  }
  EXPECT_GT(largest, 0.9);
  EXPECT_LT(smallest, 0.01);
}

TEST(FilterSchedule, OnlyFiltersReadingInPlaceShareTheirPieces) {
  // The follower converts its float input (no range run), the smoother reads the follower in
  // place (a run of one), and the result must still be the pull's.
  const std::vector<float> values = {0.5f, -0.25f, 0.0f, 1.0f, 0.125f, -0.75f, 0.3f};
  OruTest::TypedSource<float> source(values), otherSource(values);
  Oru::PowerFilter power(1), otherPower(1);
  Oru::AttackReleaseFilter smoother(1), otherSmoother(1);
  power.SetInputPort(0, &source, 0);
  smoother.SetInputPort(0, &power, 0);
  otherPower.SetInputPort(0, &otherSource, 0);
  otherSmoother.SetInputPort(0, &otherPower, 0);
  SetRates(48000, source, power, smoother, otherSource, otherPower, otherSmoother);
  for (Oru::PowerFilter* p : {&power, &otherPower}) p->SetMemory(0.5);
  for (Oru::AttackReleaseFilter* a : {&smoother, &otherSmoother}) {
    a->SetAttack(0.3);
    a->SetRelease(0.9);
  }
  EXPECT_FALSE(power.ReadsInPlace(0));
  EXPECT_TRUE(smoother.ReadsInPlace(0));
  Oru::FilterSchedule schedule;
  schedule.Build(smoother);
  schedule.SetPiece(2);
  for (int block = 0; block < 3; ++block) {
    schedule.Process(7);
    otherSmoother.Process(7);
    ASSERT_EQ(std::memcmp(smoother.GetOutputBlock(0), otherSmoother.GetOutputBlock(0), 7 * sizeof(double)),
              0);
  }
  EXPECT_NE(smoother.GetOutputBlock(0)[6], 0.0);
}

TEST(FilterSchedule, DifferingOrZeroRatesTakeThePull) {
  RampSource s;
  Probe f(1, 1);
  f.SetInputPort(0, &s, 0);
  s.SetOutputSamplingRate(96000);
  f.SetInputSamplingRate(96000);
  f.SetOutputSamplingRate(48000);
  Oru::FilterSchedule schedule;
  schedule.Build(f);
  schedule.Process(512);
  EXPECT_EQ(s.sizes, std::vector<int64_t>{1024});
  EXPECT_EQ(f.computeCount, 1);

  RampSource t;
  Probe g(1, 1);
  g.SetInputPort(0, &t, 0);
  Oru::FilterSchedule unset;
  unset.Build(g);
  EXPECT_THROW(unset.Process(4), std::runtime_error);
  EXPECT_EQ(t.computeCount, 0);
}

TEST(FilterSchedule, AnUnlinkedPortRefusesTheBuildAndLeavesNothingToRun) {
  RampSource s;
  Probe f(2, 1);
  f.SetInputPort(0, &s, 0);
  SetRates(48000, s, f);
  Oru::FilterSchedule schedule;
  EXPECT_THROW(schedule.Build(f), std::runtime_error);
  EXPECT_TRUE(schedule.Order().empty());
  schedule.Process(4);
  EXPECT_EQ(s.computeCount, 0);
}
