// process() as hosts call it: the full lifecycle in 32 and 64 bits against a
// direct computation, parameter queues, bypass and the preset parameter, and
// the hostile calls a host might make.
#include <atomic>
#include <cstring>
#include <thread>

#include "tests/vst3/ModuleFixture.h"

using namespace Vst3;
using namespace OruVst3Test;

TEST_F(ModuleTest, FullLifecycleMatchesTheDirectComputation) {
  for (int bits : {32, 64}) {
    for (double rate : {44100.0, 96000.0}) {
      SCOPED_TRACE(testing::Message() << bits << " bits at " << rate);
      auto plugin = ReadyPlugin(rate, 256, bits);
      ASSERT_TRUE(plugin);
      std::vector<double> x = TestSignal(2100, rate);
      if (bits == 32)
        for (double& v : x) v = static_cast<float>(v);
      const auto y = bits == 32 ? Run<float>(*plugin, x, 256) : Run<double>(*plugin, x, 256);
      OruTest::ExpanderReference ref({}, rate);
      ExpectMatches(y, ref.Process(x), bits);
    }
  }
}

// Host automation lands at its sample offsets: one block with several points
// per queue equals the same changes sent at the start of separate blocks.
TEST_F(ModuleTest, EveryPointActsAtItsSampleOffset) {
  struct Point {
    ParamID id;
    int32 offset;
    double value;
  };
  // Out of order across queues, two at one offset (the later wins), bypass
  // switching on and off inside the block, one point past the block's end.
  const Point points[] = {
      {2, 0, 0.9},   {2, 100, 0.6},         {2, 250, 0.4},         {2, 250, 0.8}, {3, 40, 0.5},
      {3, 400, 0.2}, {kBypassId, 300, 1.0}, {kBypassId, 350, 0.0}, {0, 100, 0.3}, {1, 700, 0.9},
  };
  const int frames = 512;
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    std::vector<double> x = TestSignal(frames, 44100.0);
    for (double& v : x) v = static_cast<float>(v);
    auto whole = ReadyPlugin(44100.0, frames, bits);
    auto split = ReadyPlugin(44100.0, frames, bits);
    ASSERT_TRUE(whole && split);
    Host::ParameterChanges all;
    for (const Point& p : points) all.Add(p.id, p.offset, p.value);
    const auto y = bits == 32 ? Run<float>(*whole, x, frames, &all) : Run<double>(*whole, x, frames, &all);

    // The same changes, each set of points at one offset starting a block.
    std::vector<double> want;
    std::vector<int32> cuts = {0, 40, 100, 250, 300, 350, 400, frames};
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      Host::ParameterChanges here;
      for (const Point& p : points)
        if (p.offset == cuts[c]) here.Add(p.id, 0, p.value);
      const std::vector<double> piece(x.begin() + cuts[c], x.begin() + cuts[c + 1]);
      const auto part =
          bits == 32 ? Run<float>(*split, piece, frames, &here) : Run<double>(*split, piece, frames, &here);
      want.insert(want.end(), part.begin(), part.end());
    }
    ASSERT_EQ(y.size(), want.size());
    EXPECT_EQ(y, want);  // sample for sample
    // Bypassed from 300 to 349: the input itself.
    EXPECT_EQ(std::vector<double>(y.begin() + 300, y.begin() + 350),
              std::vector<double>(x.begin() + 300, x.begin() + 350));
    EXPECT_NE(y[299], x[299]);
    EXPECT_NE(y[350], x[350]);
    for (ParamID id : {0u, 2u, 3u}) EXPECT_EQ(whole->Normalized(id), split->Normalized(id)) << id;
    EXPECT_NEAR(whole->Normalized(2), 0.8, 1e-12);
    EXPECT_NEAR(whole->Normalized(1), 0.9, 1e-12);  // past the end: after the block
  }
}

// However the host cuts the signal into blocks, with its automation points at the same
// sample positions, every output sample is the same: long blocks run inside the module in
// pieces, short ones whole, and blocks split at their points.
TEST_F(ModuleTest, OutputDoesNotDependOnHowTheHostCutsTheSignal) {
  struct Point {
    ParamID id;
    int at;
    double value;
  };
  const Point points[] = {{3, 700, 0.5},  {2, 1500, 0.3}, {4, 1500, 0.9}, {0, 2049, 0.05},
                          {1, 3000, 0.7}, {3, 3001, 0.2}, {2, 4100, 0.8}, {3, 5000, 0.0}};
  const int frames = 6000;
  const std::vector<int> cuts[] = {{4096}, {512}, {64}, {32}, {16}, {17}, {1, 15, 16, 33, 4096, 7, 300}};
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    std::vector<double> x = TestSignal(frames, 48000.0);
    if (bits == 32)
      for (double& v : x) v = static_cast<float>(v);
    std::vector<double> first;
    for (const std::vector<int>& sizes : cuts) {
      SCOPED_TRACE(testing::Message() << "first block " << sizes[0]);
      auto plugin = ReadyPlugin(48000.0, 4096, bits);
      ASSERT_TRUE(plugin);
      std::vector<double> y;
      for (int at = 0, b = 0; at < frames; ++b) {
        const int n = std::min(sizes[static_cast<size_t>(b) % sizes.size()], frames - at);
        Host::ParameterChanges changes;
        for (const Point& p : points)
          if (p.at >= at && p.at < at + n) changes.Add(p.id, p.at - at, p.value);
        const std::vector<double> piece(x.begin() + at, x.begin() + at + n);
        const auto part =
            bits == 32 ? Run<float>(*plugin, piece, n, &changes) : Run<double>(*plugin, piece, n, &changes);
        y.insert(y.end(), part.begin(), part.end());
        at += n;
      }
      if (first.empty()) {
        first = y;
        // Worth comparing only if the settings changed what came out.
        OruTest::ExpanderReference ref({}, 48000.0);
        EXPECT_GT(std::fabs(y[5500] - ref.Process(x)[5500]), 1e-6);
      }
      EXPECT_EQ(y, first);  // sample for sample
    }
  }
}

TEST_F(ModuleTest, BypassAboveOneHalfPassesTheInputUnchanged) {
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    auto plugin = ReadyPlugin(48000.0, 300, bits);
    ASSERT_TRUE(plugin);
    std::vector<double> x = TestSignal(900, 48000.0);
    for (double& v : x) v = static_cast<float>(v);
    struct Step {
      double value;
      bool bypassed;
    } steps[] = {{0.5, false}, {0.5000001, true}, {1.0, true}, {0.0, false}};
    OruTest::ExpanderReference ref({}, 48000.0);
    for (const Step& step : steps) {
      Host::ParameterChanges changes;
      changes.Add(kBypassId, 0, step.value);
      const auto y =
          bits == 32 ? Run<float>(*plugin, x, 300, &changes) : Run<double>(*plugin, x, 300, &changes);
      EXPECT_EQ(plugin->Normalized(kBypassId), step.bypassed ? 1.0 : 0.0);
      if (step.bypassed) {
        EXPECT_EQ(y, x);  // sample for sample
      } else {
        ExpectMatches(y, ref.Process(x), bits);
      }
    }
  }
}

TEST_F(ModuleTest, PresetParameterRecallsTheFactoryPresetBelowOne) {
  auto plugin = ReadyPlugin(44100.0, 64, 64);
  ASSERT_TRUE(plugin);
  std::vector<std::vector<double>> out(1);
  auto send = [&](ParamID id, double v) {
    Host::ParameterChanges changes;
    changes.Add(id, 0, v);
    ASSERT_EQ(plugin->Process({std::vector<double>(64, 0.1)}, out, 64, &changes), kResultOk);
  };
  send(0, 0.9);
  send(kPresetId, 1.0);  // index 1: no such preset
  EXPECT_NEAR(plugin->Normalized(0), 0.9, 1e-12);
  send(kPresetId, 0.999);
  EXPECT_NEAR(plugin->Normalized(0), NormalizedOf(0, 10.0), 1e-12);
  send(0, 0.9);
  send(kPresetId, 0.0);
  EXPECT_NEAR(plugin->Normalized(0), NormalizedOf(0, 10.0), 1e-12);
}

TEST_F(ModuleTest, DeactivatedOutputBusLeavesTheHostArrayAlone) {
  auto plugin = ReadyPlugin(44100.0, 64, 32);
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin->Component()->activateBus(kAudio, kOutput, 0, 0), kResultOk);
  std::vector<float> in(64, 0.5f), out(64, 7.0f);
  float* ins[] = {in.data()};
  float* outs[] = {out.data()};
  AudioBusBuffers inBus{1, 0, {}};
  inBus.channelBuffers32 = ins;
  AudioBusBuffers outBus{1, 0, {}};
  outBus.channelBuffers32 = outs;
  ProcessData data{};
  data.symbolicSampleSize = kSample32;
  data.numSamples = 64;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  EXPECT_EQ(plugin->ProcessRaw(data), kResultOk);
  EXPECT_EQ(out, std::vector<float>(64, 7.0f));
}

// Blocks built by hand, with sentinels behind every host array.
class HostileProcessTest : public ModuleTest {
public:
  static constexpr int kGuard = 16;
  static constexpr float kSentinel = 12345.0f;

  void Prepare(int frames) {
    in.assign(static_cast<size_t>(frames + kGuard), 0.25f);
    out.assign(static_cast<size_t>(frames + kGuard), kSentinel);
    ins[0] = in.data();
    outs[0] = out.data();
    inBus = AudioBusBuffers{1, 0, {}};
    inBus.channelBuffers32 = ins;
    outBus = AudioBusBuffers{1, 0, {}};
    outBus.channelBuffers32 = outs;
    data = ProcessData{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
  }
  bool GuardIntact(int frames) const {
    for (size_t k = static_cast<size_t>(frames); k < out.size(); ++k)
      if (out[k] != kSentinel) return false;
    return true;
  }

  std::vector<float> in, out;
  float* ins[2] = {nullptr, nullptr};
  float* outs[2] = {nullptr, nullptr};
  AudioBusBuffers inBus{}, outBus{};
  ProcessData data{};
};

TEST_F(HostileProcessTest, BeforeAnySetupTheOutputIsSilent) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  plugin->SetActive(true);
  Prepare(256);
  EXPECT_EQ(plugin->ProcessRaw(data), kResultOk);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 256), std::vector<float>(256, 0.0f));
  EXPECT_TRUE(GuardIntact(256));
}

TEST_F(HostileProcessTest, MissingBusesAndArraysNeverCrash) {
  auto plugin = ReadyPlugin(44100.0, 128, 32);
  ASSERT_TRUE(plugin);
  struct Case {
    const char* what;
    void (*spoil)(HostileProcessTest&);
  } cases[] = {
      {"no input bus pointer", [](HostileProcessTest& t) { t.data.inputs = nullptr; }},
      {"no output bus pointer", [](HostileProcessTest& t) { t.data.outputs = nullptr; }},
      {"no input channel list", [](HostileProcessTest& t) { t.inBus.channelBuffers32 = nullptr; }},
      {"no output channel list", [](HostileProcessTest& t) { t.outBus.channelBuffers32 = nullptr; }},
      {"null input channel", [](HostileProcessTest& t) { t.ins[0] = nullptr; }},
      {"null output channel", [](HostileProcessTest& t) { t.outs[0] = nullptr; }},
      {"negative channel counts",
       [](HostileProcessTest& t) { t.inBus.numChannels = t.outBus.numChannels = -3; }},
      {"negative bus counts", [](HostileProcessTest& t) { t.data.numInputs = t.data.numOutputs = -1; }},
      {"zero samples", [](HostileProcessTest& t) { t.data.numSamples = 0; }},
      {"negative samples", [](HostileProcessTest& t) { t.data.numSamples = -100; }},
      {"everything missing",
       [](HostileProcessTest& t) {
         t.data = ProcessData{};
         t.data.numSamples = 64;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Prepare(128);
    c.spoil(*this);
    EXPECT_EQ(plugin->ProcessRaw(data), kResultOk);
    EXPECT_TRUE(GuardIntact(128));
  }
  // Still processing normally afterwards.
  std::vector<std::vector<float>> y(1);
  EXPECT_EQ(plugin->Process({std::vector<float>(128, 0.5f)}, y, 128), kResultOk);
  EXPECT_NE(y[0][127], 0.0f);
}

TEST_F(HostileProcessTest, AMissingInputIsSilenceNotTheLastBlockAgain) {
  auto plugin = ReadyPlugin(44100.0, 128, 32);
  ASSERT_TRUE(plugin);
  Prepare(128);
  std::fill(in.begin(), in.end(), 0.9f);
  ASSERT_EQ(plugin->ProcessRaw(data), kResultOk);
  ASSERT_NE(out[127], 0.0f);
  Prepare(128);
  data.inputs = nullptr;
  ASSERT_EQ(plugin->ProcessRaw(data), kResultOk);
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 128), std::vector<float>(128, 0.0f));
}

TEST_F(HostileProcessTest, BlocksLongerThanAnnouncedRunInStretches) {
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    auto plugin = ReadyPlugin(44100.0, 100, bits);
    ASSERT_TRUE(plugin);
    std::vector<double> x = TestSignal(1000, 44100.0);
    for (double& v : x) v = static_cast<float>(v);
    // One call of 1000 frames against a 100-frame maximum.
    const auto y = bits == 32 ? Run<float>(*plugin, x, 1000) : Run<double>(*plugin, x, 1000);
    OruTest::ExpanderReference ref({}, 44100.0);
    ExpectMatches(y, ref.Process(x), bits);
  }
  // An absurd announced maximum costs no absurd memory and still runs.
  auto huge = ReadyPlugin(44100.0, 0x7FFFFFFF, 64);
  ASSERT_TRUE(huge);
  const std::vector<double> x = TestSignal(70000, 44100.0);
  OruTest::ExpanderReference ref({}, 44100.0);
  ExpectMatches(Run<double>(*huge, x, 70000), ref.Process(x), 64);

  auto plugin = ReadyPlugin(44100.0, 100, 32);
  Prepare(1000);
  EXPECT_EQ(plugin->ProcessRaw(data), kResultOk);
  EXPECT_TRUE(GuardIntact(1000));
}

TEST_F(HostileProcessTest, WildParameterValuesStayInRange) {
  auto plugin = ReadyPlugin(44100.0, 128, 32);
  ASSERT_TRUE(plugin);
  Host::ParameterChanges changes;
  changes.Add(0, 0, std::nan(""));
  changes.Add(1, 0, 7.0);
  changes.Add(2, 0, -3.0);
  Prepare(128);
  data.inputParameterChanges = &changes;
  EXPECT_EQ(plugin->ProcessRaw(data), kResultOk);
  EXPECT_NEAR(plugin->Normalized(0), NormalizedOf(0, 10.0), 1e-12);
  EXPECT_EQ(plugin->Normalized(1), 1.0);
  EXPECT_EQ(plugin->Normalized(2), 0.0);
  for (int k = 0; k < 128; ++k) ASSERT_TRUE(std::isfinite(out[static_cast<size_t>(k)]));
}

// The bypass belongs to the host: set-up again at another rate and block
// size, and a reset as offline renderers do it, leave it on.
TEST_F(ModuleTest, BypassSurvivesSetupAndReset) {
  for (int bits : {32, 64}) {
    SCOPED_TRACE(bits);
    auto plugin = ReadyPlugin(44100.0, 256, bits);
    ASSERT_TRUE(plugin);
    std::vector<double> x = TestSignal(900, 48000.0);
    for (double& v : x) v = static_cast<float>(v);
    Host::ParameterChanges on;
    on.Add(kBypassId, 0, 1.0);
    EXPECT_EQ(bits == 32 ? Run<float>(*plugin, x, 256, &on) : Run<double>(*plugin, x, 256, &on), x);
    plugin->SetProcessing(false);
    plugin->SetActive(false);
    ASSERT_EQ(plugin->Setup(48000.0, 128, bits), kResultOk);
    plugin->SetActive(true);
    plugin->SetProcessing(true);
    EXPECT_EQ(plugin->Normalized(kBypassId), 1.0);
    EXPECT_EQ(bits == 32 ? Run<float>(*plugin, x, 128) : Run<double>(*plugin, x, 128), x);
    EXPECT_EQ(plugin->GetState(Host::StateSide::kController)[40], 1);  // the saved bypass word
  }
}

// Two threads against the host contract: set-up while blocks run. The lock
// makes the worst case a late block; every block still passes its input
// through whole (bypassed, so the scratch arrays carry every sample).
TEST_F(ModuleTest, SetupFromAnotherThreadNeverTearsABlock) {
  constexpr int kFrames = 4096;
  auto plugin = ReadyPlugin(44100.0, kFrames, 32);
  ASSERT_TRUE(plugin);
  const std::vector<std::vector<float>> in{std::vector<float>(kFrames, 0.5f)};
  std::vector<std::vector<float>> out(1);
  Host::ParameterChanges on;
  on.Add(kBypassId, 0, 1.0);
  ASSERT_EQ(plugin->Process(in, out, kFrames, &on), kResultOk);
  std::atomic<bool> done{false};
  std::thread setup([&] {
    for (int i = 0; !done; ++i) plugin->Setup(44100.0, i % 2 ? kFrames : 2 * kFrames, 32);
  });
  int torn = 0;
  for (int block = 0; block < 1000; ++block) {
    plugin->Process(in, out, kFrames);
    if (out[0] != in[0]) ++torn;
  }
  done = true;
  setup.join();
  EXPECT_EQ(torn, 0);
}

// The block's own sample size decides how every array is touched; a block
// that contradicts the set-up is refused and silenced in its own size.
TEST_F(HostileProcessTest, ABlockOfTheWrongSampleSizeIsRefusedInItsOwnSize) {
  for (int setupBits : {0, 64}) {
    SCOPED_TRACE(setupBits);
    auto plugin = setupBits == 0 ? NewPlugin() : ReadyPlugin(44100.0, 256, setupBits);
    ASSERT_TRUE(plugin);
    Prepare(256);  // 32-bit arrays with a guard behind
    EXPECT_EQ(plugin->ProcessRaw(data), setupBits == 0 ? kResultOk : kInvalidArgument);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 256), std::vector<float>(256, 0.0f));
    EXPECT_TRUE(GuardIntact(256));
  }
  // A 32-bit set-up meets 64-bit arrays, and a 64-bit block comes before any set-up.
  for (int setupBits : {0, 32}) {
    SCOPED_TRACE(setupBits);
    auto plugin = setupBits == 0 ? NewPlugin() : ReadyPlugin(44100.0, 256, setupBits);
    ASSERT_TRUE(plugin);
    std::vector<double> in64(256 + kGuard, 0.25), out64(256 + kGuard, 9.0);
    double* ins64[] = {in64.data()};
    double* outs64[] = {out64.data()};
    Prepare(256);
    inBus.channelBuffers64 = ins64;
    outBus.channelBuffers64 = outs64;
    data.symbolicSampleSize = kSample64;
    EXPECT_EQ(plugin->ProcessRaw(data), setupBits == 0 ? kResultOk : kInvalidArgument);
    EXPECT_EQ(std::vector<double>(out64.begin(), out64.begin() + 256), std::vector<double>(256, 0.0));
    EXPECT_EQ(std::vector<double>(out64.begin() + 256, out64.end()), std::vector<double>(kGuard, 9.0));
  }
  auto plugin = ReadyPlugin(44100.0, 256, 32);
  Prepare(256);
  data.symbolicSampleSize = 2;  // no size at all: nothing is touched
  EXPECT_EQ(plugin->ProcessRaw(data), kInvalidArgument);
  EXPECT_EQ(out, std::vector<float>(256 + kGuard, kSentinel));
}
