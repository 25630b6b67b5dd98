// Driving the built OruGate module through the test host: the main bus, the
// Sidechain bus and the parameter queues of whole signals cut into blocks,
// with the values the plug-in sends back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/gate/GateModel.h"
#include "tools/host/Host.h"

#ifndef ORU_GATE_MODULE_PATH
#error "ORU_GATE_MODULE_PATH names the module file under test"
#endif

namespace OruGateTest {

// The three special IDs are four ASCII characters packed into one integer, so they lie far above
// the small indices of Id and cannot collide with them. They have no row in kTravel and must not
// be passed to Normalized().
constexpr Vst3::ParamID kBypassId = 0x62706173;     // "bpas"
constexpr Vst3::ParamID kPresetId = 0x70727374;     // "prst"
constexpr Vst3::ParamID kReductionId = 0x67726564;  // "gred"

// The values run from 0 without gaps because they index both kTravel and the array in Values(). A
// new parameter needs its entry at the same position in all three places, before kParamCount.
enum Id : Vst3::ParamID {
  kThreshold,
  kHysteresis,
  kRange,
  kAttack,
  kHold,
  kRelease,
  kLookahead,
  kDetector,
  kKey,
  kKeyHighPass,
  kKeyLowPass,
  kKeyListen,
  kMode,
  kStereoLink,
  kMix,
  kOutput,
  kParamCount
};

// Ranges and curves as users see them (the exponent: half travel gives 0.5^curve of the range).
struct Travel {
  double min, max, curve;
};
// One row per Id, in the same order. Attack at half travel, for example, is 0.01 + 0.5^3 * 99.99,
// about 12.5 ms. A row left out at the end would still compile, as zeros, and make Normalized()
// divide by zero.
constexpr Travel kTravel[kParamCount] = {{-80, 0, 1},  {0, 20, 1},    {-100, 0, 1},     {0.01, 100, 3},
                                         {0, 2000, 2}, {1, 5000, 3},  {0, 10, 1},       {0, 1, 1},
                                         {0, 1, 1},    {20, 2000, 3}, {1000, 20000, 2}, {0, 1, 1},
                                         {0, 1, 1},    {0, 100, 1},   {0, 100, 1},      {-24, 24, 1}};

// Inverts plain = min + (max - min) * n^curve. A Hold of 50 ms gives sqrt(50 / 2000), about 0.158.
// The plain value must lie inside the range: below min, a curved parameter would take a fractional
// power of a negative number and give NaN.
inline double Normalized(Vst3::ParamID id, double plain) {
  const Travel& t = kTravel[id];
  return std::pow((plain - t.min) / (t.max - t.min), 1.0 / t.curve);
}

// Every parameter of the settings as (ID, normalised value).
inline std::vector<std::pair<Vst3::ParamID, double>> Values(const Settings& s) {
  // Listed in the order of Id, since the loop below pairs entry and ID by position alone. Switches
  // become 0 or 1, which their 0 to 1 travel leaves unchanged.
  const double plain[kParamCount] = {s.threshold,
                                     s.hysteresis,
                                     s.range,
                                     s.attack,
                                     s.hold,
                                     s.release,
                                     s.lookahead,
                                     s.rms ? 1.0 : 0.0,
                                     s.external ? 1.0 : 0.0,
                                     s.highPass,
                                     s.lowPass,
                                     s.listen ? 1.0 : 0.0,
                                     s.duck ? 1.0 : 0.0,
                                     s.link,
                                     s.mix,
                                     s.output};
  std::vector<std::pair<Vst3::ParamID, double>> v;
  for (Vst3::ParamID id = 0; id < kParamCount; ++id) v.emplace_back(id, Normalized(id, plain[id]));
  return v;
}

// A parameter point at an absolute frame of the signal.
struct Point {
  // Counted from the start of the whole signal; Run() turns it into an offset within the block
  // that contains it.
  int frame;
  Vst3::ParamID id;
  double normalized;
};

using Signal = std::vector<std::vector<double>>;  // channels of equal length

struct RunResult {
  Signal out;
  // Entry b belongs to the frames from b * block on, so it can be compared with the same stretch
  // of the model's gain.
  std::vector<double> reduction;     // the meter per block, plain dB (none: NaN)
  std::vector<int> reductionPoints;  // points the plug-in sent per block
};

class GateHostTest : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body, so tests can use `module` without
  // checking it.
  void SetUp() override {
    std::string error;
    module = Host::Module::Load(ORU_GATE_MODULE_PATH, &error);
    ASSERT_TRUE(module) << error;
  }

  // Uses EXPECT because the ASSERT macros only work in functions returning void. On a failed
  // creation the caller gets null and has to check for it.
  std::unique_ptr<Host::Plugin> NewPlugin() {
    std::string error;
    auto plugin = module->CreatePlugin(0, &error);
    EXPECT_TRUE(plugin) << error;
    if (plugin) {
      EXPECT_EQ(plugin->Initialize(), Vst3::kResultOk);
    }
    return plugin;
  }

  // Arranged (channels in and out, the key with `keys` channels, 0: left inactive), set up, processing.
  std::unique_ptr<Host::Plugin> Ready(double rate, int maxBlock, int bits, int channels = 1, int keys = 0) {
    // The order follows the VST 3 life cycle: arrange and activate buses, set up, activate, then
    // start processing. Bus layout and setup belong to the inactive state, so they cannot move
    // below SetActive().
    auto plugin = NewPlugin();
    if (!plugin) return plugin;
    const Vst3::SpeakerArrangement main = channels == 2 ? Vst3::SpeakerArr::kStereo : Vst3::SpeakerArr::kMono;
    // The key bus gets an arrangement even with keys == 0, because the call describes both input
    // buses; whether the bus is used is decided by the activation below.
    const Vst3::SpeakerArrangement key = keys == 2 ? Vst3::SpeakerArr::kStereo : Vst3::SpeakerArr::kMono;
    EXPECT_EQ(plugin->SetBusArrangements({main, key}, {main}), Vst3::kResultOk);
    if (keys > 0) {
      EXPECT_EQ(plugin->Component()->activateBus(Vst3::kAudio, Vst3::kInput, 1, 1), Vst3::kResultOk);
    }
    // Fixes the largest block and the sample size, so Run() must later be called with a block no
    // larger than maxBlock and with double for 64 bits, float for 32.
    EXPECT_EQ(plugin->Setup(rate, maxBlock, bits), Vst3::kResultOk);
    EXPECT_EQ(plugin->SetActive(true), Vst3::kResultOk);
    plugin->SetProcessing(true);
    return plugin;
  }

  // The whole signal in blocks of `block`; points apply at their frames, the
  // key goes to the Sidechain bus when given.
  template <class T>
  RunResult Run(Host::Plugin& plugin, const Signal& main, const Signal* key, int block,
                const std::vector<Point>& points = {}) {
    // The length comes from the first main channel; the others and the key must be at least as
    // long, since slice() cuts them at the same positions.
    const size_t frames = main[0].size();
    RunResult r;
    r.out.assign(main.size(), std::vector<double>());
    // The last block may be shorter: 19200 frames in blocks of 37 end with one of 34. A block of 0
    // would never advance.
    for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
      const size_t n = std::min(frames - at, static_cast<size_t>(block));
      // Copies the frames of this block and converts them to T, which is where double test signals
      // are rounded for a float run.
      auto slice = [&](const Signal& s) {
        std::vector<std::vector<T>> v;
        for (const auto& c : s)
          v.emplace_back(c.begin() + static_cast<long>(at), c.begin() + static_cast<long>(at + n));
        return v;
      };
      std::vector<std::vector<T>> in = slice(main);
      std::vector<std::vector<T>> sc = key ? slice(*key) : std::vector<std::vector<T>>();
      std::vector<std::vector<T>> out(main.size(), std::vector<T>(n));
      // The pointers refer into the vectors above, which must not be resized until the process
      // call has returned.
      std::vector<T*> inPtr, scPtr, outPtr;
      for (auto& c : in) inPtr.push_back(c.data());
      for (auto& c : sc) scPtr.push_back(c.data());
      for (auto& c : out) outPtr.push_back(c.data());
      Vst3::AudioBusBuffers buses[2] = {};
      Vst3::AudioBusBuffers outBus{};
      buses[0].numChannels = static_cast<Vst3::int32>(inPtr.size());
      buses[1].numChannels = static_cast<Vst3::int32>(scPtr.size());
      outBus.numChannels = static_cast<Vst3::int32>(outPtr.size());
      // Has to be decided at compile time: the 32-bit and 64-bit buffer fields have different
      // pointer types, so the branch for the other T would not compile.
      if constexpr (sizeof(T) == 8) {
        buses[0].channelBuffers64 = inPtr.data();
        buses[1].channelBuffers64 = scPtr.data();
        outBus.channelBuffers64 = outPtr.data();
      } else {
        buses[0].channelBuffers32 = inPtr.data();
        buses[1].channelBuffers32 = scPtr.data();
        outBus.channelBuffers32 = outPtr.data();
      }
      Host::ParameterChanges changes;
      // Each point goes to the one block that contains its frame. With blocks of 512, frame 700
      // becomes offset 188 of the second block; a frame past the end of the signal is dropped.
      for (const Point& p : points)
        if (p.frame >= static_cast<int>(at) && p.frame < static_cast<int>(at + n))
          changes.Add(p.id, p.frame - static_cast<int>(at), p.normalized);
      // Fresh for every block, so the meter readings below cannot include a value sent earlier.
      Host::ParameterChanges sent;
      Vst3::ProcessData data{};
      data.processMode = Vst3::kRealtime;
      data.symbolicSampleSize = sizeof(T) == 8 ? Vst3::kSample64 : Vst3::kSample32;
      data.numSamples = static_cast<Vst3::int32>(n);
      data.numInputs = key ? 2 : 1;
      data.numOutputs = 1;
      data.inputs = buses;
      data.outputs = &outBus;
      data.inputParameterChanges = &changes;
      data.outputParameterChanges = &sent;
      EXPECT_EQ(CallProcess(plugin, data), Vst3::kResultOk);
      for (size_t c = 0; c < out.size(); ++c) r.out[c].insert(r.out[c].end(), out[c].begin(), out[c].end());
      // Stays NaN when the block sends no meter value, which keeps "nothing sent" apart from every
      // real level.
      double meter = std::nan("");
      int count = 0;
      for (Vst3::int32 q = 0; q < sent.getParameterCount(); ++q) {
        Host::ParamValueQueue* queue = sent.Queue(q);
        if (queue->getParameterId() != kReductionId) continue;
        count += queue->getPointCount();
        Vst3::int32 offset = 0;
        Vst3::ParamValue v = 0;
        // The last point of the queue counts. The meter's 0 to 1 maps to -100 to 0 dB, so 0.4
        // reads as -60 dB.
        if (queue->getPoint(queue->getPointCount() - 1, offset, v) == Vst3::kResultOk)
          meter = -100.0 + 100.0 * v;
      }
      r.reduction.push_back(meter);
      r.reductionPoints.push_back(count);
    }
    return r;
  }

  // Settings applied as a host does: points at frame 0 of the first block.
  static std::vector<Point> At0(const Settings& s) {
    // Sends all parameters, not just changed ones, so a plug-in that has already run with other
    // settings is brought fully to these.
    std::vector<Point> points;
    for (const auto& v : Values(s)) points.push_back({0, v.first, v.second});
    return points;
  }

  // The process call itself; a test may wrap it.
  virtual Vst3::tresult CallProcess(Host::Plugin& plugin, Vst3::ProcessData& data) {
    return plugin.ProcessRaw(data);
  }

  // Must outlive the plug-ins made from it. Tests hold those in local variables, which are gone
  // before the fixture is destroyed.
  std::unique_ptr<Host::Module> module;
};

// The model over the whole signal, with settings changing at given frames.
inline Signal ModelRun(double rate, const Signal& main, const Signal* key, const Settings& first,
                       const std::vector<std::pair<int, Settings>>& later = {},
                       std::vector<double>* gain = nullptr) {
  // At most two channels, the size of the per-frame arrays below.
  const int channels = static_cast<int>(main.size());
  Model m(rate, channels);
  // Starts from the defaults and then sets the first settings without a snap, as a running plug-in
  // sees points at frame 0. Mix and Output therefore fade in: a Mix of 70 takes 240 frames at 48
  // kHz to get from 1.0 to 0.7.
  m.Set(Settings{}, true);
  m.Set(first);
  Signal y(main.size(), std::vector<double>(main[0].size()));
  // `later` must be sorted by frame: entries are taken strictly in turn, and one whose frame has
  // already passed would block all after it. Entries at the same frame apply in order.
  size_t next = 0;
  for (size_t k = 0; k < main[0].size(); ++k) {
    while (next < later.size() && static_cast<size_t>(later[next].first) == k) m.Set(later[next++].second);
    double x[2] = {}, kx[2] = {}, out[2] = {};
    for (int c = 0; c < channels; ++c) {
      x[c] = main[static_cast<size_t>(c)][k];
      // A key with fewer channels than the main signal repeats its last one, so a mono key drives
      // both sides of a stereo signal.
      kx[c] = key ? (*key)[std::min(static_cast<size_t>(c), key->size() - 1)][k] : 0.0;
    }
    // Reset for each frame, so `gain` receives the lowest gain among the channels in that frame,
    // not a running minimum.
    m.lowestGain = 1.0;
    m.Frame(x, kx, out);
    if (gain) gain->push_back(m.lowestGain);
    for (int c = 0; c < channels; ++c) y[static_cast<size_t>(c)][k] = out[c];
  }
  return y;
}

inline Signal Constant(size_t frames, double value, int channels = 1) {
  return Signal(static_cast<size_t>(channels), std::vector<double>(frames, value));
}

// Gives the model the same rounded samples a float plug-in receives, so input rounding does not
// show up as a difference in the output.
inline Signal ToFloatPrecision(Signal s) {
  for (auto& c : s)
    for (double& v : c) v = static_cast<double>(static_cast<float>(v));
  return s;
}

}  // namespace OruGateTest
