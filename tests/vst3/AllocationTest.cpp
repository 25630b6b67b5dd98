// Its own program: it replaces the global allocation operators to show that
// process() allocates nothing while it splits blocks at parameter points.
#include <gtest/gtest.h>

#include <vector>

#include "plugin/OruExpander.h"
#include "tests/support/AllocationCounter.h"
#include "tools/host/HostObjects.h"

using namespace Vst3;

namespace {

TEST(Vst3Allocation, SplittingABlockAtItsPointsAllocatesNothing) {
  auto* plug = new OruExpander();
  ASSERT_EQ(plug->initialize(nullptr), kResultOk);
  std::vector<double> in64(512, 0.25), out64(512);
  std::vector<float> in32(512, 0.25f), out32(512);
  double* in64s[] = {in64.data()};
  double* out64s[] = {out64.data()};
  float* in32s[] = {in32.data()};
  float* out32s[] = {out32.data()};
  AudioBusBuffers inBus{1, 0, {}}, outBus{1, 0, {}};
  ProcessData data{};
  data.numSamples = 512;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;

  // Many points per queue, and a flood larger than the block's capacity.
  Host::ParameterChanges some, flood;
  for (int32 k = 0; k < 512; k += 7) some.Add(2, k, (k % 3) / 3.0);
  for (int32 k : {3, 100, 101, 400}) some.Add(3, k, k / 512.0);
  some.Add(BypassParamId, 200, 1.0);
  some.Add(BypassParamId, 300, 0.0);
  for (int32 k = 0; k < 6000; ++k) flood.Add(k % 7 == 0 ? 3u : 2u, k % 512, (k % 10) / 10.0);

  for (int32 size : {kSample64, kSample32}) {
    SCOPED_TRACE(size);
    ProcessSetup setup{kRealtime, size, 512, 48000.0};
    ASSERT_EQ(plug->setupProcessing(setup), kResultOk);
    plug->setActive(1);
    data.symbolicSampleSize = size;
    if (size == kSample64) {
      inBus.channelBuffers64 = in64s;
      outBus.channelBuffers64 = out64s;
    } else {
      inBus.channelBuffers32 = in32s;
      outBus.channelBuffers32 = out32s;
    }
    data.inputParameterChanges = nullptr;
    ASSERT_EQ(plug->process(data), kResultOk);  // the filters size their storage for the longest block
    const long before = AllocationCounter::count.load();
    for (Host::ParameterChanges* changes : {&some, &flood, &some}) {
      data.inputParameterChanges = changes;
      ASSERT_EQ(plug->process(data), kResultOk);
    }
    EXPECT_EQ(AllocationCounter::count.load() - before, 0);
    plug->setActive(0);
  }
  plug->terminate();
  plug->release();
}

}  // namespace
