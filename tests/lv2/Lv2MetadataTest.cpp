// The bundle as hosts read it: lv2info's listing and lilv's port data against
// the plug-in's parameter table, and every preset loaded through lilv against
// the VST3 module's factory preset of the same name.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include <unistd.h>

#include "plugin/ExpanderParams.h"
#include "tests/lv2/Lv2Support.h"

namespace {

using namespace OruLv2Test;

const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kUnits = "http://lv2plug.in/ns/extensions/units#";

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

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  const size_t b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// lv2info's text: "Key: value" lines, continuation lines holding one more value.
Listing Parse(const std::string& text) {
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

// lv2info with a search path holding only the bundle under test.
std::string RunLv2Info() {
  char dir[] = "/tmp/oru-lv2info-XXXXXX";
  if (mkdtemp(dir) == nullptr) return "";
  const std::string link = std::string(dir) + "/OruExpander.lv2";
  std::string text;
  if (symlink(ORU_LV2_BUNDLE, link.c_str()) == 0) {
    const std::string command = "LV2_PATH=" + std::string(dir) + " lv2info " + kUri + " 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n = 0;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
      pclose(p);
    }
    unlink(link.c_str());
  }
  rmdir(dir);
  return text;
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string UnitOf(const char* label) {
  const std::string l = label;
  return l == "ms" ? kUnits + "ms" : l == "dB" ? kUnits + "db" : "";
}

TEST(Lv2Info, ListsThePortsOfTheParameterTable) {
  const Listing info = Parse(RunLv2Info());
  ASSERT_EQ(info.ports.size(), OruParams::kCount + 3u) << "lv2info found no plug-in, or other ports";
  EXPECT_EQ(info.header.at("Name"), std::vector<std::string>{"OruExpander"});
  EXPECT_EQ(info.header.at("Author"), std::vector<std::string>{"Pemberlix"});
  EXPECT_EQ(info.header.at("Has latency"), std::vector<std::string>{"no"});
  EXPECT_TRUE(Has(info.header.at("Optional Features"), kLv2 + "hardRTCapable"));
  EXPECT_EQ(info.header.at("Presets"), std::vector<std::string>{"-"});
  for (int i = 0; i < OruParams::kCount; ++i) {
    SCOPED_TRACE(i);
    const OruParams::ParamDef& d = OruParams::kParamDefs[i];
    const ListedPort& p = info.ports[static_cast<size_t>(i)];
    EXPECT_TRUE(Has(p.fields.at("Type"), kLv2 + "ControlPort"));
    EXPECT_TRUE(Has(p.fields.at("Type"), kLv2 + "InputPort"));
    EXPECT_EQ(p.First("Name"), d.name);
    EXPECT_EQ(p.First("Symbol"), kSymbols[static_cast<size_t>(i)]);
    EXPECT_FLOAT_EQ(std::stof(p.First("Minimum")), static_cast<float>(d.minValue));
    EXPECT_FLOAT_EQ(std::stof(p.First("Maximum")), static_cast<float>(d.maxValue));
    EXPECT_FLOAT_EQ(std::stof(p.First("Default")), static_cast<float>(d.defaultValue));
  }
  const ListedPort& enabled = info.ports[OruParams::kCount];
  EXPECT_EQ(enabled.First("Symbol"), "enabled");
  EXPECT_EQ(enabled.First("Designation"), kLv2 + "enabled");
  EXPECT_EQ(enabled.First("Default"), "1.000000");
  EXPECT_TRUE(Has(enabled.fields.at("Properties"), kLv2 + "toggled"));
  EXPECT_EQ(info.ports[OruParams::kCount + 1].First("Symbol"), "in");
  EXPECT_TRUE(Has(info.ports[OruParams::kCount + 1].fields.at("Type"), kLv2 + "AudioPort"));
  EXPECT_EQ(info.ports[OruParams::kCount + 2].First("Symbol"), "out");
  EXPECT_TRUE(Has(info.ports[OruParams::kCount + 2].fields.at("Type"), kLv2 + "OutputPort"));
}

// lv2info does not print units; lilv reads them.
TEST(Lv2Ports, UnitsAndPropertiesFollowTheParameterTable) {
  auto lv2 = LoadLv2(512);
  ASSERT_TRUE(lv2);
  ASSERT_EQ(lv2->PortCount(), OruParams::kCount + 3u);
  for (int i = 0; i < OruParams::kCount; ++i) {
    const Host::Lv2PortInfo& p = lv2->Port(static_cast<uint32_t>(i));
    EXPECT_EQ(p.unit, UnitOf(OruParams::kParamDefs[i].unit)) << p.symbol;
    // Continuous parameters: no integer, enumeration or toggle.
    EXPECT_TRUE(p.properties.empty()) << p.symbol;
  }
}

// The VST3 factory presets: name, then the values RecallPreset gives.
std::vector<std::pair<std::string, Setting>> Vst3Presets() {
  std::vector<std::pair<std::string, Setting>> out;
  Vst3Side vst3(512);
  if (!vst3.plugin) return out;
  Vst3::IUnitInfo* units = vst3.plugin->Units();
  Vst3::ProgramListInfo list{};
  if (units == nullptr || units->getProgramListInfo(0, list) != Vst3::kResultOk) return out;
  for (int32_t k = 0; k < list.programCount; ++k) {
    Vst3::String128 name{};
    units->getProgramName(list.id, k, name);
    Host::ParameterChanges changes;
    changes.Add(kPresetId, 0, (k + 0.5) / list.programCount);
    std::vector<std::vector<float>> in{std::vector<float>(16)}, out1(1);
    vst3.plugin->Process(in, out1, 16, &changes);
    out.emplace_back(Host::ToString(name),
                     SettingOfState(vst3.plugin->GetState(Host::StateSide::kComponent)));
  }
  return out;
}

TEST(Lv2Presets, EachSetsEveryPortToTheVst3PresetValues) {
  const auto vst3 = Vst3Presets();
  ASSERT_FALSE(vst3.empty());
  auto lv2 = LoadLv2(512);
  ASSERT_TRUE(lv2);
  const std::vector<Host::Lv2Preset> presets = lv2->Presets();
  ASSERT_EQ(presets.size(), vst3.size());
  for (const auto& [name, values] : vst3) {
    SCOPED_TRACE(name);
    const auto found = std::find_if(presets.begin(), presets.end(),
                                    [&](const Host::Lv2Preset& p) { return p.label == name; });
    ASSERT_NE(found, presets.end());
    EXPECT_EQ(lv2->PresetValues(found->uri).size(), static_cast<size_t>(kParams));
    // Start every port away from the preset, so each one must be set by it.
    for (int i = 0; i < kParams; ++i) {
      const Host::Lv2PortInfo& port = lv2->Port(static_cast<uint32_t>(i));
      lv2->Control(port.symbol) =
          values[static_cast<size_t>(i)] == port.minimum ? port.maximum : port.minimum;
    }
    ASSERT_TRUE(lv2->LoadPreset(found->uri));
    for (int i = 0; i < kParams; ++i)
      EXPECT_EQ(lv2->Control(kSymbols[static_cast<size_t>(i)]), values[static_cast<size_t>(i)])
          << kSymbols[static_cast<size_t>(i)];
  }
}

}  // namespace
