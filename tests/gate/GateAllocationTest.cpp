// Its own program: it counts every malloc, calloc and realloc of the process
// while a process call runs, including those the loaded OruGate module makes,
// so the module can be shown to allocate nothing from its very first block
// after set-up; and the same for a gate built into this program, whose meter
// record shows that every block published. glibc only; not with sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "gate/OruGate.h"
#include "tests/gate/GateHost.h"
#include "tests/support/MallocCounter.h"

namespace OruGateTest {
namespace {

// The values the plug-in sends, kept without allocating: one queue, a few points.
class FixedQueue : public Vst3::IParamValueQueue {
public:
  virtual ~FixedQueue() = default;
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID, void**) override { return Vst3::kNoInterface; }
  Vst3::uint32 ORU_VST3_CALL addRef() override { return 1; }
  Vst3::uint32 ORU_VST3_CALL release() override { return 1; }
  Vst3::ParamID ORU_VST3_CALL getParameterId() override { return id; }
  Vst3::int32 ORU_VST3_CALL getPointCount() override { return count; }
  Vst3::tresult ORU_VST3_CALL getPoint(Vst3::int32, Vst3::int32& offset, Vst3::ParamValue& v) override {
    offset = 0;
    v = value;
    return Vst3::kResultOk;
  }
  Vst3::tresult ORU_VST3_CALL addPoint(Vst3::int32, Vst3::ParamValue v, Vst3::int32& index) override {
    value = v;
    index = count++;
    return Vst3::kResultOk;
  }
  Vst3::ParamID id = 0;
  Vst3::int32 count = 0;
  double value = 0;
};

class FixedChanges : public Vst3::IParameterChanges {
public:
  virtual ~FixedChanges() = default;
  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID, void**) override { return Vst3::kNoInterface; }
  Vst3::uint32 ORU_VST3_CALL addRef() override { return 1; }
  Vst3::uint32 ORU_VST3_CALL release() override { return 1; }
  Vst3::int32 ORU_VST3_CALL getParameterCount() override { return used ? 1 : 0; }
  Vst3::IParamValueQueue* ORU_VST3_CALL getParameterData(Vst3::int32 i) override {
    return i == 0 && used ? &queue : nullptr;
  }
  Vst3::IParamValueQueue* ORU_VST3_CALL addParameterData(const Vst3::ParamID& id,
                                                         Vst3::int32& index) override {
    used = true;
    queue.id = id;
    index = 0;
    return &queue;
  }
  bool used = false;
  FixedQueue queue;
};

class GateAllocation : public GateHostTest {
protected:
  Vst3::tresult CallProcess(Host::Plugin& plugin, Vst3::ProcessData& data) override {
    FixedChanges sent;
    data.outputParameterChanges = &sent;
    counting = true;
    const Vst3::tresult r = plugin.ProcessRaw(data);
    counting = false;
    sends += sent.queue.count;
    return r;
  }
  long sends = 0;
};

TEST_F(GateAllocation, ProcessAllocatesNothingFromTheFirstBlock) {
  const double rate = 96000;
  for (int bits : {64, 32}) {
    for (int block : {4096, 37, 1}) {
      SCOPED_TRACE(block);
      auto plugin = Ready(rate, 4096, bits, 2, 2);
      const size_t frames = 4096 * 3;
      Signal main(2, std::vector<double>(frames)), key = main;
      for (size_t k = 0; k < frames; ++k) {
        main[0][k] = main[1][k] = (k / 2000) % 2 ? 0.5 : 0.001;
        key[0][k] = key[1][k] = (k / 700) % 2 ? 0.4 : 0.0;
      }
      Settings s;
      s.highPass = 150;
      s.lowPass = 5000;
      s.rms = true;
      std::vector<Point> points = At0(s);
      // Every kind of change inside blocks: the longest lookahead, key and mode
      // switches, listen, bypass, a preset, output and mix fades.
      const Point later[] = {{1000, kLookahead, 1.0}, {1500, kKey, 1.0},       {2100, kMode, 1.0},
                             {2600, kKeyListen, 1.0}, {3000, kKeyListen, 0.0}, {3300, kBypassId, 1.0},
                             {5000, kBypassId, 0.0},  {6000, kPresetId, 0.5},  {7000, kOutput, 0.2},
                             {7100, kMix, 0.3},       {9000, kStereoLink, 0.0}};
      points.insert(points.end(), std::begin(later), std::end(later));
      counted = 0;
      sends = 0;
      if (bits == 64)
        Run<double>(*plugin, main, &key, block, points);
      else
        Run<float>(*plugin, main, &key, block, points);
      EXPECT_EQ(counted.load(), 0);
      // A restart of processing, which hosts may call on the audio thread, clears without allocating.
      counting = true;
      plugin->SetProcessing(false);
      plugin->SetProcessing(true);
      counting = false;
      EXPECT_EQ(counted.load(), 0);
      EXPECT_EQ(sends,
                static_cast<long>((frames + static_cast<size_t>(block) - 1) / static_cast<size_t>(block)));
    }
  }
}

TEST_F(GateAllocation, PublishingTheMetersAllocatesNothing) {
  auto* gate = new OruGate();
  Host::Plugin plugin(static_cast<Vst3::IComponent*>(gate));
  ASSERT_EQ(plugin.Initialize(), Vst3::kResultOk);
  ASSERT_EQ(plugin.SetBusArrangements({Vst3::SpeakerArr::kStereo, Vst3::SpeakerArr::kStereo},
                                      {Vst3::SpeakerArr::kStereo}),
            Vst3::kResultOk);
  ASSERT_EQ(plugin.Component()->activateBus(Vst3::kAudio, Vst3::kInput, 1, 1), Vst3::kResultOk);
  ASSERT_EQ(plugin.Setup(48000, 512, 32), Vst3::kResultOk);
  ASSERT_EQ(plugin.SetActive(true), Vst3::kResultOk);
  plugin.SetProcessing(true);
  const size_t frames = 512 * 16;  // the key loud for 43 ms, then silent: the gate holds, then closes
  Signal main(2, std::vector<double>(frames)), key = main;
  for (size_t k = 0; k < frames; ++k) key[0][k] = key[1][k] = k < 512 * 4 ? 0.5 : 0.0;
  Settings s;
  s.highPass = 150;
  s.external = true;
  const GateMeters& m = gate->Meters();
  const uint32_t before = m.blocks.load();
  counted = 0;
  Run<float>(plugin, main, &key, 512, At0(s));
  EXPECT_EQ(counted.load(), 0);
  EXPECT_EQ(m.blocks.load() - before, frames / 512);
  EXPECT_FALSE(m.open.load());
  EXPECT_LT(m.gainReductionDb.load(), 0.0f);
  counting = true;
  plugin.SetProcessing(false);  // the meters rest
  counting = false;
  EXPECT_EQ(counted.load(), 0);
  EXPECT_EQ(m.keyLevelDb.load(), GateMeters::kFloorDb);
}

}  // namespace
}  // namespace OruGateTest
