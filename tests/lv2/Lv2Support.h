// Shared by the LV2 tests: the built LV2 bundle and VST3 module (paths from
// the build), the test signal, parameter settings as both sides take them, and
// renders through each binding with the host libraries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/Host.h"
#include "tools/host/Lv2Host.h"

#if !defined(ORU_MODULE_PATH) || !defined(ORU_LV2_BUNDLE)
#error "ORU_MODULE_PATH and ORU_LV2_BUNDLE name the VST3 module and the LV2 bundle under test"
#endif

namespace OruLv2Test {

constexpr const char* kUri = "https://pemberlix.example/lv2/OruExpander";
constexpr double kRate = 48000.0;
constexpr Vst3::ParamID kBypassId = 0x62706173;  // "bpas"
constexpr Vst3::ParamID kPresetId = 0x70727374;  // "prst"
constexpr int kParams = 5;
constexpr std::array<const char*, kParams> kSymbols = {"attack", "release", "threshold", "slope", "softness"};

// Plain values in parameter order, as LV2 control ports carry them.
using Setting = std::array<float, kParams>;

// Tone bursts at three levels with silence between, so the gain opens and closes.
inline std::vector<float> TestSignal(int frames) {
  std::vector<float> x(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    const int part = (k / 700) % 4;
    const double level = part == 0 ? 0.8 : part == 1 ? 0.02 : part == 2 ? 0.0 : 0.003;
    x[static_cast<size_t>(k)] =
        static_cast<float>(level * std::sin(2.0 * 3.14159265358979 * 440.0 * k / kRate));
  }
  return x;
}

// The VST3 component state for a setting: five little-endian doubles and the bypass word.
inline std::vector<uint8_t> Vst3State(const Setting& s, bool bypassed) {
  std::vector<uint8_t> bytes(kParams * 8 + 4, 0);
  for (int i = 0; i < kParams; ++i) {
    const double v = s[static_cast<size_t>(i)];
    std::memcpy(bytes.data() + 8 * i, &v, 8);
  }
  bytes[kParams * 8] = bypassed ? 1 : 0;
  return bytes;
}

inline Setting SettingOfState(const std::vector<uint8_t>& bytes) {
  Setting s{};
  for (int i = 0; i < kParams && bytes.size() >= 8u * (i + 1); ++i) {
    double v = 0.0;
    std::memcpy(&v, bytes.data() + 8 * i, 8);
    s[static_cast<size_t>(i)] = static_cast<float>(v);
  }
  return s;
}

// A set-up, active and processing VST3 instance of the module (single precision).
struct Vst3Side {
  std::unique_ptr<Host::Module> module;
  std::unique_ptr<Host::Plugin> plugin;

  explicit Vst3Side(int maxBlock) {
    std::string error;
    module = Host::Module::Load(ORU_MODULE_PATH, &error);
    EXPECT_TRUE(module) << error;
    if (!module) return;
    plugin = module->CreatePlugin(0, &error);
    EXPECT_TRUE(plugin) << error;
    if (!plugin) return;
    EXPECT_EQ(plugin->Initialize(), Vst3::kResultOk);
    EXPECT_EQ(plugin->SetBusArrangements({Vst3::SpeakerArr::kMono}, {Vst3::SpeakerArr::kMono}),
              Vst3::kResultOk);
    EXPECT_EQ(plugin->Setup(kRate, maxBlock, 32), Vst3::kResultOk);
    EXPECT_EQ(plugin->SetActive(true), Vst3::kResultOk);
    plugin->SetProcessing(true);
  }
  ~Vst3Side() {
    plugin.reset();
    module.reset();
  }

  // The signal in blocks of `block`; from `bypassFrom` on (a block boundary) bypassed.
  std::vector<float> Render(const std::vector<float>& x, int block, size_t bypassFrom = SIZE_MAX) {
    std::vector<float> y;
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
      const size_t n = std::min(x.size() - at, static_cast<size_t>(block));
      std::vector<std::vector<float>> in{
          std::vector<float>(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + n))};
      std::vector<std::vector<float>> out(1);
      Host::ParameterChanges changes;
      if (at == bypassFrom) changes.Add(kBypassId, 0, 1.0);
      EXPECT_EQ(plugin->Process(in, out, static_cast<Vst3::int32>(n), &changes), Vst3::kResultOk);
      y.insert(y.end(), out[0].begin(), out[0].end());
    }
    return y;
  }
};

inline std::unique_ptr<Host::Lv2Plugin> LoadLv2(int32_t announcedMaxBlock) {
  std::string error;
  auto plug = Host::Lv2Plugin::Load(ORU_LV2_BUNDLE, kUri, kRate, announcedMaxBlock, &error);
  EXPECT_TRUE(plug) << error;
  return plug;
}

inline void Apply(Host::Lv2Plugin& plug, const Setting& s) {
  for (int i = 0; i < kParams; ++i)
    plug.Control(kSymbols[static_cast<size_t>(i)]) = s[static_cast<size_t>(i)];
}

// The signal through an active LV2 instance in blocks of `block`, in one
// buffer (inPlace) or from an input to an output buffer; bypassed from `bypassFrom` on.
inline std::vector<float> RenderLv2(Host::Lv2Plugin& plug, const std::vector<float>& x, int block,
                                    bool inPlace, size_t bypassFrom = SIZE_MAX) {
  std::vector<float> y(x.size());
  std::vector<float> in(static_cast<size_t>(block)), out(static_cast<size_t>(block));
  plug.ConnectAudio("in", in.data());
  plug.ConnectAudio("out", inPlace ? in.data() : out.data());
  for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
    const size_t n = std::min(x.size() - at, static_cast<size_t>(block));
    std::copy_n(x.begin() + static_cast<long>(at), n, in.begin());
    plug.Control("enabled") = at >= bypassFrom ? 0.0f : 1.0f;
    plug.Run(static_cast<uint32_t>(n));
    std::copy_n((inPlace ? in : out).begin(), n, y.begin() + static_cast<long>(at));
  }
  return y;
}

// Sample-for-sample equality, the first differences reported.
inline void ExpectSameSamples(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  size_t bad = 0;
  for (size_t k = 0; k < got.size(); ++k)
    if (std::memcmp(&got[k], &want[k], sizeof(float)) != 0 && bad++ < 5)
      ADD_FAILURE() << "sample " << k << ": " << got[k] << " instead of " << want[k];
  EXPECT_EQ(bad, 0u);
}

}  // namespace OruLv2Test
