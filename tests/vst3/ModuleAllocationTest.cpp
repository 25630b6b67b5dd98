// Its own program: it counts every malloc, calloc and realloc of the process
// while a counting window is open, including those the loaded module makes
// (its operator new ends in the C library's malloc, which this program
// replaces), so the module's process calls can be shown to allocate nothing
// from the very first block after set-up. glibc only; not with sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/vst3/ModuleFixture.h"
#include "tests/support/MallocCounter.h"

namespace {

using namespace OruVst3Test;

// Allocations made inside `f`.
template <class F>
long Counted(F&& f) {
  counted = 0;
  counting = true;
  f();
  counting = false;
  return counted.load();
}

// Host-side buffers and the process record, built before anything is counted.
template <class T>
struct Block {
  std::vector<T> in, out;
  T* inPtr[1];
  T* outPtr[1];
  Vst3::AudioBusBuffers inBus{}, outBus{};
  Vst3::ProcessData data{};

  explicit Block(int maxBlock) : in(static_cast<size_t>(maxBlock)), out(static_cast<size_t>(maxBlock)) {
    for (size_t k = 0; k < in.size(); ++k)
      in[k] = static_cast<T>(0.5 * std::sin(0.01 * static_cast<double>(k)) * (k % 700 < 350 ? 1.0 : 0.001));
    inPtr[0] = in.data();
    outPtr[0] = out.data();
    inBus.numChannels = 1;
    outBus.numChannels = 1;
    if constexpr (sizeof(T) == 8) {
      inBus.channelBuffers64 = inPtr;
      outBus.channelBuffers64 = outPtr;
      data.symbolicSampleSize = Vst3::kSample64;
    } else {
      inBus.channelBuffers32 = inPtr;
      outBus.channelBuffers32 = outPtr;
      data.symbolicSampleSize = Vst3::kSample32;
    }
    data.processMode = Vst3::kRealtime;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }
};

class ModuleAllocation : public ModuleTest {
protected:
  template <class T>
  void ExpectNoAllocation(int maxBlock) {
    auto plugin = ReadyPlugin(48000.0, maxBlock, sizeof(T) == 8 ? 64 : 32);
    ASSERT_TRUE(plugin);
    // Room for a block longer than announced, which runs in stretches.
    Block<T> block(3 * maxBlock + 5);
    // Slope, softness and threshold move at every block (each slope or
    // softness point a new table generation), at several offsets inside it;
    // bypass and a preset recall come through the queues too.
    const int sizes[] = {1, maxBlock, 100, maxBlock - 1, 64, 1, 3 * maxBlock + 5, maxBlock, 333};
    std::vector<Host::ParameterChanges> changes(std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const int third = sizes[i] / 3;
      for (int p = 0; p < 3; ++p) {
        const double v = 0.1 + 0.1 * static_cast<double>((i + static_cast<size_t>(p)) % 7);
        changes[i].Add(3, p * third, v);
        changes[i].Add(4, p * third, 1.0 - v);
        changes[i].Add(2, p * third, 0.5 + 0.5 * v);
      }
    }
    Host::ParameterChanges bypassOn, bypassOff, preset;
    bypassOn.Add(kBypassId, maxBlock / 2, 1.0);
    bypassOff.Add(kBypassId, maxBlock / 2, 0.0);
    preset.Add(kPresetId, 0, 0.0);

    long total = 0;
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < std::size(sizes); ++i) {
        block.data.numSamples = sizes[i];
        block.data.inputParameterChanges = (i == 0 && round == 0) ? nullptr : &changes[i];
        total += Counted([&] { EXPECT_EQ(plugin->ProcessRaw(block.data), Vst3::kResultOk); });
      }
      for (Host::ParameterChanges* c : {&bypassOn, &bypassOff, &preset}) {
        block.data.numSamples = maxBlock;
        block.data.inputParameterChanges = c;
        total += Counted([&] { EXPECT_EQ(plugin->ProcessRaw(block.data), Vst3::kResultOk); });
      }
    }
    EXPECT_EQ(total, 0);
  }
};

TEST_F(ModuleAllocation, ProcessAllocatesNothingFromTheFirstBlock) {
  for (int maxBlock : {512, 4096}) {
    SCOPED_TRACE(maxBlock);
    ExpectNoAllocation<double>(maxBlock);
    ExpectNoAllocation<float>(maxBlock);
  }
}

// The counter sees the module's own allocations: set-up for a longer block
// sizes the filters and scratch arrays inside the module.
TEST_F(ModuleAllocation, TheCounterSeesTheModuleAllocate) {
  auto plugin = ReadyPlugin(48000.0, 64, 64);
  ASSERT_TRUE(plugin);
  plugin->SetProcessing(false);
  plugin->SetActive(false);
  Vst3::IAudioProcessor* processor = plugin->Processor();
  Vst3::ProcessSetup setup{Vst3::kRealtime, Vst3::kSample64, 8192, 48000.0};
  EXPECT_GT(Counted([&] { processor->setupProcessing(setup); }), 0);
}

}  // namespace
