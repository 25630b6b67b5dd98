// Shared helpers of the VST3 tests that load the built module file through
// oru_host, as a host would: the module path comes from the build
// (ORU_MODULE_PATH), the plug-in is driven only through its VST3 interfaces.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ExpanderReference.h"
#include "tools/host/Host.h"

#ifndef ORU_MODULE_PATH
#error "ORU_MODULE_PATH names the module file under test"
#endif

namespace OruVst3Test {

constexpr Vst3::ParamID kBypassId = 0x62706173;  // "bpas"
constexpr Vst3::ParamID kPresetId = 0x70727374;  // "prst"

// Plain values of the five parameters from their normalised positions (curve exponent 2).
struct Range {
  double min, max;
};
constexpr Range kRanges[5] = {{1.0, 100.0}, {1.0, 100.0}, {-60.0, 0.0}, {1.0, 100.0}, {-4.0, 0.0}};
inline double PlainOf(int index, double normalized) {
  return kRanges[index].min + normalized * normalized * (kRanges[index].max - kRanges[index].min);
}
inline double NormalizedOf(int index, double plain) {
  return std::sqrt((plain - kRanges[index].min) / (kRanges[index].max - kRanges[index].min));
}

inline std::unique_ptr<Host::Module> LoadModule() {
  std::string error;
  auto module = Host::Module::Load(ORU_MODULE_PATH, &error);
  EXPECT_TRUE(module) << error;
  return module;
}

// Tone bursts at two levels with silence between, `frames` samples long.
inline std::vector<double> TestSignal(int frames, double rate) {
  std::vector<double> x(static_cast<size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    const double level = (k / 300) % 3 == 0 ? 0.8 : ((k / 300) % 3 == 1 ? 0.05 : 0.0);
    x[static_cast<size_t>(k)] = level * std::sin(2.0 * 3.14159265358979 * 440.0 * k / rate);
  }
  return x;
}

inline std::vector<float> ToFloat(const std::vector<double>& x) { return {x.begin(), x.end()}; }

class ModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    module = LoadModule();
    ASSERT_TRUE(module);
  }

  // Created and initialised, as a host does before reading anything.
  std::unique_ptr<Host::Plugin> NewPlugin() {
    std::string error;
    auto plugin = module->CreatePlugin(0, &error);
    EXPECT_TRUE(plugin) << error;
    if (plugin) {
      EXPECT_EQ(plugin->Initialize(), Vst3::kResultOk);
    }
    return plugin;
  }

  // Initialised, mono in and out, set up, active and processing.
  std::unique_ptr<Host::Plugin> ReadyPlugin(double rate, int maxBlock, int bits) {
    auto plugin = NewPlugin();
    if (!plugin) return plugin;
    EXPECT_EQ(plugin->SetBusArrangements({Vst3::SpeakerArr::kMono}, {Vst3::SpeakerArr::kMono}),
              Vst3::kResultOk);
    EXPECT_EQ(plugin->Setup(rate, maxBlock, bits), Vst3::kResultOk);
    EXPECT_EQ(plugin->SetActive(true), Vst3::kResultOk);
    plugin->SetProcessing(true);
    return plugin;
  }

  // The whole signal through the plug-in in blocks of `block` frames.
  template <class T>
  std::vector<double> Run(Host::Plugin& plugin, const std::vector<double>& x, int block,
                          Vst3::IParameterChanges* firstChanges = nullptr) {
    std::vector<double> y;
    for (size_t at = 0; at < x.size(); at += static_cast<size_t>(block)) {
      const size_t n = std::min(x.size() - at, static_cast<size_t>(block));
      std::vector<std::vector<T>> in{
          std::vector<T>(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + n))};
      std::vector<std::vector<T>> out(1);
      EXPECT_EQ(plugin.Process(in, out, static_cast<Vst3::int32>(n), at == 0 ? firstChanges : nullptr),
                Vst3::kResultOk);
      y.insert(y.end(), out[0].begin(), out[0].end());
    }
    return y;
  }

  std::unique_ptr<Host::Module> module;
};

// Output against the reference: exact to rounding in 64 bits, to float rounding in 32.
inline void ExpectMatches(const std::vector<double>& got, const std::vector<double>& want, int bits) {
  ASSERT_EQ(got.size(), want.size());
  size_t bad = 0;
  for (size_t k = 0; k < got.size(); ++k) {
    const double expected = bits == 32 ? static_cast<double>(static_cast<float>(want[k])) : want[k];
    const double tolerance = bits == 32 ? 2e-7 * std::max(1e-3, std::fabs(want[k])) + 1e-12 : 1e-12;
    if (std::fabs(got[k] - expected) > tolerance && bad++ < 5)
      ADD_FAILURE() << "sample " << k << ": " << got[k] << " instead of " << expected;
  }
  EXPECT_EQ(bad, 0u);
}

}  // namespace OruVst3Test
