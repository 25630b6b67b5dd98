// The bundle as hosts read it: lv2info's listing and lilv's port data against
// the plug-in's parameter table, and every preset loaded through lilv against
// the VST3 module's factory preset of the same name.
#include "plugin/ExpanderParams.h"
#include "tests/lv2/Lv2Support.h"

namespace {

using namespace OruLv2Test;

// lv2info with a search path holding only the bundle under test.
std::string RunLv2Info() {
  return RunLv2Tool({{"OruExpander.lv2", ORU_LV2_BUNDLE}}, std::string("lv2info ") + kUri);
}

// Gives the unit URI expected for a table label. A label other than "ms" or "dB" gives an empty
// string, so the port must then report no unit.
std::string UnitOf(const char* label) {
  // Copied into a string so that == compares the text, not the pointers.
  const std::string l = label;
  return l == "ms" ? kUnits + "ms" : l == "dB" ? kUnits + "db" : "";
}

TEST(Lv2Info, ListsThePortsOfTheParameterTable) {
  const Listing info = Parse(RunLv2Info());
  // Ports are matched by index from here on: the parameters fill 0 to kCount - 1, followed by
  // enabled, in and out, hence the 3. The assertion also keeps the indexing below within range.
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
    // The listing holds text, so the limits are parsed back and compared as floats, with the
    // table's values narrowed to match.
    EXPECT_FLOAT_EQ(std::stof(p.First("Minimum")), static_cast<float>(d.minValue));
    EXPECT_FLOAT_EQ(std::stof(p.First("Maximum")), static_cast<float>(d.maxValue));
    EXPECT_FLOAT_EQ(std::stof(p.First("Default")), static_cast<float>(d.defaultValue));
  }
  const ListedPort& enabled = info.ports[OruParams::kCount];
  EXPECT_EQ(enabled.First("Symbol"), "enabled");
  EXPECT_EQ(enabled.First("Designation"), kLv2 + "enabled");
  // Compared as text, so this also depends on the six decimals lv2info prints.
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
  // Failures here return an empty list, which the caller has to reject.
  if (!vst3.plugin) return out;
  Vst3::IUnitInfo* units = vst3.plugin->Units();
  Vst3::ProgramListInfo list{};
  if (units == nullptr || units->getProgramListInfo(0, list) != Vst3::kResultOk) return out;
  for (int32_t k = 0; k < list.programCount; ++k) {
    Vst3::String128 name{};
    units->getProgramName(list.id, k, name);
    Host::ParameterChanges changes;
    // Selects program k by the middle of its slice of the 0 to 1 range, so rounding can't reach a
    // neighbour. With 4 programs, k = 1 gives 0.375, halfway between 0.25 and 0.5.
    changes.Add(kPresetId, 0, (k + 0.5) / list.programCount);
    // The program change travels with a process call, so a short block of 16 silent samples
    // carries it; the state is read only afterwards.
    std::vector<std::vector<float>> in{std::vector<float>(16)}, out1(1);
    vst3.plugin->Process(in, out1, 16, &changes);
    out.emplace_back(Host::ToString(name),
                     SettingOfState(vst3.plugin->GetState(Host::StateSide::kComponent)));
  }
  return out;
}

TEST(Lv2Presets, EachSetsEveryPortToTheVst3PresetValues) {
  const auto vst3 = Vst3Presets();
  // With an empty list the loop below would check nothing and the test would pass.
  ASSERT_FALSE(vst3.empty());
  auto lv2 = LoadLv2(512);
  ASSERT_TRUE(lv2);
  const std::vector<Host::Lv2Preset> presets = lv2->Presets();
  ASSERT_EQ(presets.size(), vst3.size());
  for (const auto& [name, values] : vst3) {
    SCOPED_TRACE(name);
    // Matched by label, so the two formats may list their presets in different orders.
    const auto found = std::find_if(presets.begin(), presets.end(),
                                    [&](const Host::Lv2Preset& p) { return p.label == name; });
    ASSERT_NE(found, presets.end());
    // A preset that leaves out a parameter port is caught here by its count.
    EXPECT_EQ(lv2->PresetValues(found->uri).size(), static_cast<size_t>(kParams));
    // Start every port away from the preset, so each one must be set by it.
    for (int i = 0; i < kParams; ++i) {
      const Host::Lv2PortInfo& port = lv2->Port(static_cast<uint32_t>(i));
      // For a port ranging from 0 to 10, a preset value of 0 starts at 10 and a preset value of 4
      // starts at 0.
      lv2->Control(port.symbol) =
          values[static_cast<size_t>(i)] == port.minimum ? port.maximum : port.minimum;
    }
    ASSERT_TRUE(lv2->LoadPreset(found->uri));
    // Compared exactly, without a float tolerance: the value stored in the LV2 preset must read
    // back as the very float the VST3 state holds.
    for (int i = 0; i < kParams; ++i)
      EXPECT_EQ(lv2->Control(kSymbols[static_cast<size_t>(i)]), values[static_cast<size_t>(i)])
          << kSymbols[static_cast<size_t>(i)];
  }
}

}  // namespace
