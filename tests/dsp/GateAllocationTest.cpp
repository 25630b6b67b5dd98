// Counts every global allocation, to show that the gate's graph, stereo, with lookahead, key
// filters and a partial link, allocates nothing while processing once set up and past its
// longest block, whatever settings change between blocks.
#include "testbed/GateGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace {
std::atomic<long>& allocations = AllocationCounter::count;
}  // namespace

TEST(GateAllocation, ProcessingAndSettingChangesAllocateNothingAfterTheLongestBlock)
{
  OruTest::GateSettings s;
  s.lookaheadMs = 5.0;
  s.highPassHz = 100.0;
  s.lowPassHz = 8000.0;
  s.detector = Oru::LevelDetectorFilter::Mode::Rms;
  s.link = 0.5;
  OruTest::GateGraph graph(96000, 2, s, true);
  std::vector<double> x(2 * 40000), y(x.size());
  for(size_t k = 0; k < x.size(); ++k)
    x[k] = ((k / 3000) % 2 ? 0.3 : 0.001) * std::sin(0.05 * static_cast<double>(k));

  graph.ProcessBlock(x.data(), x.data(), y.data(), 4096);

  const int64_t sizes[] = {4096, 512, 1, 0, 333, 4096, 64, 2048};
  OruTest::GateSettings other = s;
  other.lookaheadMs = 10.0;
  other.highPassHz = 20.0;
  other.lowPassHz = 20000.0;
  other.detector = Oru::LevelDetectorFilter::Mode::Peak;
  other.mode = Oru::GainGateFilter::Mode::Duck;
  other.link = 1.0;
  other.holdMs = 0.0;
  const long before = allocations.load();
  for(int round = 0; round < 4; ++round)
  {
    graph.Apply(round % 2 ? other : s);
    for(int64_t size : sizes)
      graph.ProcessBlock(x.data(), x.data() + 40000, y.data(), size);
  }
  graph.gate.ResetState();
  graph.delayLine.ResetState();
  graph.highPass.ResetState();
  graph.detector.ResetState();
  graph.ProcessBlock(x.data(), x.data(), y.data(), 4096);
  const long steady = allocations.load() - before;

  // A longer block must grow the buffers, which proves the counter sees them.
  const long beforeLonger = allocations.load();
  graph.ProcessBlock(x.data(), x.data(), y.data(), 8192);
  const long longer = allocations.load() - beforeLonger;

  EXPECT_EQ(steady, 0);
  EXPECT_GT(longer, 0);
}
