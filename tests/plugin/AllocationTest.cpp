// Its own program: it replaces the global allocation operators to count what
// the audio path allocates, from the very first block after set-up.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/ExpanderParams.h"
#include "tests/plugin/HostSide.h"
#include "tests/support/AllocationCounter.h"

namespace {
std::atomic<long>& allocations = AllocationCounter::count;

// Blocks of every kind the audio thread sees, in both precisions: a first
// block of one frame, then the maximum, then mixed sizes, with parameter
// changes (slope and softness refill the table lazily), preset recall, a
// state read and bypass in between. Answers the allocations counted.
template <class Plug>
long CountAudioPath(Plug& plug, int32_t maxBlock, bool single) {
  std::vector<double> in(static_cast<size_t>(maxBlock)), out(static_cast<size_t>(maxBlock));
  std::vector<float> fin(static_cast<size_t>(maxBlock)), fout(static_cast<size_t>(maxBlock));
  for (size_t k = 0; k < in.size(); ++k) {
    in[k] = 0.5 * std::sin(0.01 * static_cast<double>(k)) * (k % 700 < 350 ? 1.0 : 0.001);
    fin[k] = static_cast<float>(in[k]);
  }
  StateChunk chunk;
  EXPECT_TRUE(plug.WriteState(chunk));
  auto block = [&](int32_t n) {
    if (single)
      plug.BlockSingle(fin.data(), fout.data(), n);
    else
      plug.Block(in.data(), out.data(), n);
  };

  const long before = allocations.load();
  block(1);
  block(maxBlock);
  const int32_t sizes[] = {100, maxBlock - 1, 1, 64, maxBlock, 333};
  for (int round = 0; round < 3; ++round) {
    for (int32_t n : sizes) {
      plug.HostSetsNormalized(OruParams::kSlope, 0.1 + 0.2 * round);
      plug.HostSetsNormalized(OruParams::kSoftness, 0.3 + 0.1 * round);
      plug.HostSetsNormalized(OruParams::kThreshold, 0.6 + 0.1 * round);
      block(n);
    }
  }
  EXPECT_TRUE(plug.RecallPreset(0));
  EXPECT_EQ(plug.ReadState(chunk, 0), 40);
  block(maxBlock);
  plug.SetBypass(true);
  block(maxBlock);
  plug.SetBypass(false);
  return allocations.load() - before;
}

TEST(ExpanderAllocation, AudioPathAllocatesNothingFromTheFirstBlock) {
  for (bool single : {false, true}) {
    for (int32_t maxBlock : {512, 4096}) {
      SCOPED_TRACE(std::string(single ? "32" : "64") + " bit, max " + std::to_string(maxBlock));
      HostSide plug;
      plug.Initialize();
      plug.SetupProcessing(48000.0, maxBlock);
      plug.Activate();
      EXPECT_EQ(CountAudioPath(plug, maxBlock, single), 0);
    }
  }
}

// The counter does count: the same path with a ProcessBlock that allocates.
class AllocatingExpander : public HostSide {
public:
  void ProcessBlock(double** inputs, double** outputs, int32_t frames) override {
    std::vector<double> copy(static_cast<size_t>(frames));
    HostSide::ProcessBlock(inputs, outputs, frames);
  }
};

TEST(ExpanderAllocation, TheCounterSeesAnAllocatingBlock) {
  AllocatingExpander plug;
  plug.Initialize();
  plug.SetupProcessing(48000.0, 512);
  plug.Activate();
  EXPECT_GT(CountAudioPath(plug, 512, false), 0);
}

}  // namespace
