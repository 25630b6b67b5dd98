// Counts every global allocation, to show that the gate's graph, stereo, with lookahead, key
// filters and a partial link, allocates nothing while processing once set up and past its
// longest block, whatever settings change between blocks; and that with every filter's
// ReserveBlockSize it allocates nothing from the very first block, and ClearHistory returns it
// to the state of a new graph.
#include "tools/testbed/GateGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "tests/support/AllocationCounter.h"

namespace {
std::atomic<long>& allocations = AllocationCounter::count;
}  // namespace

TEST(GateAllocation, ProcessingAndSettingChangesAllocateNothingAfterTheLongestBlock) {
  OruTest::GateSettings s;
  s.lookaheadMs = 5.0;
  s.highPassHz = 100.0;
  s.lowPassHz = 8000.0;
  s.detector = Oru::LevelDetectorFilter::Mode::Rms;
  s.link = 0.5;
  OruTest::GateGraph graph(96000, 2, s, true);
  std::vector<double> x(2 * 40000), y(x.size());
  for (size_t k = 0; k < x.size(); ++k)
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
  for (int round = 0; round < 4; ++round) {
    graph.Apply(round % 2 ? other : s);
    for (int64_t size : sizes) graph.ProcessBlock(x.data(), x.data() + 40000, y.data(), size);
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

TEST(GateAllocation, ReservedGraphAllocatesNothingFromTheFirstBlockAndClearHistoryStartsAfresh) {
  OruTest::GateSettings s;
  s.lookaheadMs = 5.0;
  s.highPassHz = 100.0;
  s.lowPassHz = 8000.0;
  s.detector = Oru::LevelDetectorFilter::Mode::Rms;
  s.link = 0.5;
  constexpr int64_t maxBlock = 2048;
  constexpr int64_t frames = 20000;
  // Loud bursts: the gate opens and holds, the delay line, the key filters and the mean fill.
  std::vector<double> x(2 * frames);
  for (size_t k = 0; k < x.size(); ++k)
    x[k] = ((k / 1500) % 2 ? 0.5 : 0.002) * std::sin(0.03 * static_cast<double>(k));
  const int64_t sizes[] = {1, maxBlock, 333, 0, 64, 2047, maxBlock, 512};

  // Runs the whole signal in blocks of the sizes above, in turn; allocates nothing itself.
  std::vector<double> inBlock(2 * maxBlock), outBlock(2 * maxBlock);
  auto run = [&](OruTest::GateGraph& graph, std::vector<double>& out) {
    size_t next = 0;
    for (int64_t at = 0; at < frames;) {
      const int64_t n = std::min(sizes[next++ % std::size(sizes)], frames - at);
      for (int64_t c = 0; c < 2; ++c)
        std::copy(x.begin() + c * frames + at, x.begin() + c * frames + at + n, inBlock.begin() + c * n);
      graph.ProcessBlock(inBlock.data(), inBlock.data(), outBlock.data(), n);
      for (int64_t c = 0; c < 2; ++c)
        std::copy(outBlock.begin() + c * n, outBlock.begin() + c * n + n, out.begin() + c * frames + at);
      at += n;
    }
  };

  std::vector<double> expected(x.size()), first(x.size()), again(x.size());
  OruTest::GateGraph fresh(48000, 2, s);
  fresh.Reserve(maxBlock);
  run(fresh, expected);

  OruTest::GateGraph graph(48000, 2, s);
  graph.Reserve(maxBlock);
  const long before = allocations.load();
  run(graph, first);
  graph.ClearHistory();
  run(graph, again);
  const long counted = allocations.load() - before;

  EXPECT_EQ(counted, 0);
  EXPECT_EQ(first, expected);
  // Without its own state cleared a filter would carry the loud end of the first pass.
  EXPECT_EQ(again, expected);
}
