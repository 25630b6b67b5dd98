// Counts every global allocation, to show that pulling the expander graph stops allocating
// once its longest block has passed, and that rebuilding the gain table never allocates.
#include "tools/testbed/ExpanderGraph.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/AllocationCounter.h"

namespace {
std::atomic<long>& allocations = AllocationCounter::count;
}  // namespace

TEST(Allocation, GraphPullAllocatesNothingAfterTheLongestBlock) {
  OruTest::ExpanderGraph graph(48000, OruTest::kGraphSettings);
  OruTest::BurstSignal signal;
  signal.seconds = 1.0;
  const std::vector<double> x = signal.Make();
  std::vector<double> y(x.size());

  graph.ProcessBlock(x.data(), y.data(), 4096);

  const int64_t sizes[] = {4096, 512, 1, 0, 333, 4096, 64, 2048};
  int64_t offset = 0;
  const long before = allocations.load();
  for (int round = 0; round < 3; ++round)
    for (int64_t size : sizes) {
      graph.ProcessBlock(x.data() + offset, y.data() + offset, size);
      offset = (offset + size) % 30000;
    }
  const long steady = allocations.load() - before;

  // Slope and softness changes refill the table in place.
  const long beforeRebuild = allocations.load();
  graph.gainExpanderFilter.SetSlope(10.0);
  graph.gainExpanderFilter.SetSoftness(0.5);
  graph.gainExpanderFilter.RebuildGainTable();
  const long rebuild = allocations.load() - beforeRebuild;

  // A longer block must grow the buffers, which proves the counter sees them.
  const long beforeLonger = allocations.load();
  graph.ProcessBlock(x.data(), y.data(), 8192);
  const long longer = allocations.load() - beforeLonger;

  EXPECT_EQ(steady, 0);
  EXPECT_EQ(rebuild, 0);
  EXPECT_GT(longer, 0);
}
