// Its own program: it replaces the global allocation operators to count what
// the audio path allocates once the longest block has passed.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/ExpanderParams.h"
#include "tests/plugin/HostSide.h"
#include "tests/support/AllocationCounter.h"

namespace {
std::atomic<long>& allocations = AllocationCounter::count;

TEST(ExpanderAllocation, AudioPathAllocatesNothingAfterTheLongestBlock) {
  HostSide plug;
  plug.Initialize();
  plug.SetupProcessing(48000.0, 512);
  std::vector<double> in(512, 0.25), out(512);
  std::vector<float> fin(512, 0.25f), fout(512);
  StateChunk chunk;
  ASSERT_TRUE(plug.WriteState(chunk));
  plug.Block(in.data(), out.data(), 512);  // the filters size their storage once

  const long before = allocations.load();
  const int32_t sizes[] = {512, 1, 100, 511, 64};
  for (int32_t n : sizes) {
    plug.Block(in.data(), out.data(), n);
    plug.BlockSingle(fin.data(), fout.data(), n);
  }
  // Parameter changes, preset recall and bypass also happen inside a block.
  for (int32_t i = 0; i < OruParams::kCount; ++i) plug.HostSetsNormalized(i, 0.4);
  EXPECT_TRUE(plug.RecallPreset(0));
  EXPECT_EQ(plug.ReadState(chunk, 0), 40);
  plug.SetBypass(true);
  plug.Block(in.data(), out.data(), 512);
  plug.BlockSingle(fin.data(), fout.data(), 512);
  EXPECT_EQ(allocations.load() - before, 0);

  // The counter does count: a longer block than any before grows the filters.
  plug.SetBypass(false);
  plug.SetupProcessing(48000.0, 1024);
  std::vector<double> longIn(1024, 0.1), longOut(1024);
  const long beforeGrowth = allocations.load();
  plug.Block(longIn.data(), longOut.data(), 1024);
  EXPECT_GT(allocations.load() - beforeGrowth, 0);
}

}  // namespace
