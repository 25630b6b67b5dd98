// Shared by the LV2 tests: the built LV2 bundle and VST3 module (paths from
// the build), the test signal, parameter settings as both sides take them, and
// renders through each binding with the host libraries.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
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

inline const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
inline const std::string kUnits = "http://lv2plug.in/ns/extensions/units#";

struct ListedPort {
  std::map<std::string, std::vector<std::string>> fields;  // "Symbol" -> {"attack"}, "Type" -> {..., ...}
  std::string First(const std::string& key) const {
    const auto f = fields.find(key);
    return f == fields.end() || f->second.empty() ? "" : f->second[0];
  }
};

struct Listing {
  std::map<std::string, std::vector<std::string>> header;
  std::vector<ListedPort> ports;
};

inline std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  const size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// lv2info's text: "Key: value" lines, continuation lines holding one more value.
inline Listing Parse(const std::string& text) {
  Listing out;
  std::istringstream in(text);
  std::string line, key;
  std::map<std::string, std::vector<std::string>>* fields = &out.header;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.empty()) {
      key.clear();
      continue;
    }
    if (t.rfind("Port ", 0) == 0 && t.back() == ':') {
      out.ports.emplace_back();
      fields = &out.ports.back().fields;
      key.clear();
      continue;
    }
    const size_t colon = t.find(':');
    const std::string candidate = colon == std::string::npos ? "" : t.substr(0, colon);
    const bool isKey = !candidate.empty() && candidate.find_first_of("/#") == std::string::npos &&
                       (colon + 1 == t.size() || t[colon + 1] == ' ');
    if (isKey) {
      key = candidate;
      const std::string value = Trim(t.substr(colon + 1));
      (*fields)[key];
      if (!value.empty()) (*fields)[key].push_back(value);
    } else if (!key.empty()) {
      (*fields)[key].push_back(t);
    }
  }
  return out;
}

// The standard output of a lilv tool (lv2info URI, lv2ls) whose search path
// holds only the given bundles, as (folder name, path) pairs.
inline std::string RunLv2Tool(const std::vector<std::pair<std::string, std::string>>& bundles,
                              const std::string& command) {
  char dir[] = "/tmp/oru-lv2tool-XXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  std::string text;
  bool linked = true;
  for (const auto& [name, path] : bundles)
    linked = symlink(path.c_str(), (std::string(dir) + "/" + name).c_str()) == 0 && linked;
  if (linked) {
    const std::string line = "LV2_PATH=" + std::string(dir) + " " + command + " 2>/dev/null";
    if (FILE* p = popen(line.c_str(), "r")) {
      char buffer[4096];
      size_t n = 0;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
      pclose(p);
    }
  }
  for (const auto& bundle : bundles) unlink((std::string(dir) + "/" + bundle.first).c_str());
  rmdir(dir);
  return text;
}

inline bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A float as text that reads back as the same float.
inline std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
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
