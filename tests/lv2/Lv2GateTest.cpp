// OruGate's two LV2 plug-ins against its VST3 module of the same build: the
// bundle as lilv and lv2info read it against the parameter table, renders
// sample for sample (both widths, with and without the key, every block plan
// and buffer arrangement), the meters and the latency port, the bypass, the
// presets, and lv2apply on a WAV file.
#include <sys/wait.h>

#include <fstream>
#include <set>

#include "gate/GateMeters.h"
#include "gate/GateParams.h"
#include "tests/gate/GateHost.h"
#include "tests/lv2/Lv2Support.h"

#ifndef ORU_GATE_LV2_BUNDLE
#error "ORU_GATE_LV2_BUNDLE names OruGate's LV2 bundle under test"
#endif

namespace {

namespace P = OruGateParams;
using OruGateTest::Signal;
using OruLv2Test::Has;
using OruLv2Test::kLv2;
using OruLv2Test::kUnits;

struct Variant {
  const char* uri;
  const char* name;
  int channels;
};
const Variant kVariants[] = {{"https://pemberlix.example/lv2/OruGate-mono", "OruGate Mono", 1},
                             {"https://pemberlix.example/lv2/OruGate-stereo", "OruGate Stereo", 2}};

// The symbols sessions store, in parameter-ID order.
const char* const kSymbols[P::kCount] = {"threshold", "hysteresis",    "range",        "attack",
                                         "hold",      "release",       "lookahead",    "detector",
                                         "key",       "key_high_pass", "key_low_pass", "key_listen",
                                         "mode",      "stereo_link",   "mix",          "output"};

// Plain values in parameter order, as the control ports carry them.
using Values = std::array<float, P::kCount>;

Values PresetValues(int preset) {
  Values v{};
  for (int i = 0; i < P::kCount; ++i)
    v[static_cast<size_t>(i)] = static_cast<float>(P::kPresets[preset].values[i]);
  return v;
}

// OruGate's VST3 state with every value and the bypass word.
std::vector<uint8_t> GateState(const Values& v, bool bypassed = false) {
  std::vector<uint8_t> b = {'O', 'G', 'A', 'T'};
  auto u32 = [&](uint32_t x) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  u32(1);
  u32(P::kCount);
  for (uint32_t i = 0; i < P::kCount; ++i) {
    u32(i);
    const double d = v[i];
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(bits >> (8 * k)));
  }
  u32(bypassed ? 1 : 0);
  return b;
}

Values ValuesOfState(const std::vector<uint8_t>& b) {
  Values v{};
  for (size_t at = 12; at + 12 <= b.size() && at < 12 + 12 * P::kCount; at += 12) {
    uint32_t id = 0;
    double d = 0.0;
    std::memcpy(&id, &b[at], 4);
    std::memcpy(&d, &b[at + 4], 8);
    if (id < P::kCount) v[id] = static_cast<float>(d);
  }
  return v;
}

std::vector<std::string> Audio(const char* base, int channels) {
  if (channels == 1) return {base};
  return {std::string(base) + "_l", std::string(base) + "_r"};
}

std::unique_ptr<Host::Lv2Plugin> LoadGate(const Variant& v, double rate, int32_t announced) {
  std::string error;
  auto plug = Host::Lv2Plugin::Load(ORU_GATE_LV2_BUNDLE, v.uri, rate, announced, &error);
  EXPECT_TRUE(plug) << error;
  return plug;
}

void Apply(Host::Lv2Plugin& plug, const Values& v) {
  for (int i = 0; i < P::kCount; ++i) plug.Control(kSymbols[i]) = v[static_cast<size_t>(i)];
}

// What an LV2 run gives: the audio and the output controls after each run().
struct Lv2Result {
  Signal out;
  std::vector<float> reduction, keyLevel, open, latency;
};

// The signal through an active instance in blocks of `block`: in one buffer
// per channel (inPlace) or from inputs to outputs; the key on the sidechain
// ports, or those left unconnected; bypassed from `bypassFrom` on.
Lv2Result RunLv2(Host::Lv2Plugin& plug, const Signal& main, const Signal* key, int block, bool inPlace,
                 size_t bypassFrom = SIZE_MAX) {
  const size_t channels = main.size(), frames = main[0].size(), b = static_cast<size_t>(block);
  std::vector<std::vector<float>> in(channels, std::vector<float>(b)), out = in, side = in;
  const auto ins = Audio("in", static_cast<int>(channels)), outs = Audio("out", static_cast<int>(channels)),
             sides = Audio("sidechain", static_cast<int>(channels));
  for (size_t c = 0; c < channels; ++c) {
    plug.ConnectAudio(ins[c], in[c].data());
    plug.ConnectAudio(outs[c], inPlace ? in[c].data() : out[c].data());
    plug.ConnectAudio(sides[c], key ? side[c].data() : nullptr);
  }
  Lv2Result r;
  r.out.assign(channels, std::vector<double>(frames));
  for (size_t at = 0; at < frames; at += b) {
    const size_t n = std::min(frames - at, b);
    for (size_t c = 0; c < channels; ++c) {
      for (size_t k = 0; k < n; ++k) in[c][k] = static_cast<float>(main[c][at + k]);
      if (key)
        for (size_t k = 0; k < n; ++k) side[c][k] = static_cast<float>((*key)[c][at + k]);
    }
    plug.Control("enabled") = at >= bypassFrom ? 0.0f : 1.0f;
    plug.Run(static_cast<uint32_t>(n));
    for (size_t c = 0; c < channels; ++c)
      for (size_t k = 0; k < n; ++k) r.out[c][at + k] = (inPlace ? in : out)[c][k];
    r.reduction.push_back(plug.Control("gain_reduction"));
    r.keyLevel.push_back(plug.Control("key_level"));
    r.open.push_back(plug.Control("gate_open"));
    r.latency.push_back(plug.Control("latency"));
  }
  return r;
}

// Drum-like hits over a -55 dBFS bleed of noise, every 2400 frames, the right
// channel louder on other hits; float-exact samples.
Signal Drums(int channels, size_t frames) {
  Signal s(static_cast<size_t>(channels), std::vector<double>(frames));
  uint32_t noise = 12345;
  for (size_t k = 0; k < frames; ++k) {
    const size_t hit = k / 2400, t = k % 2400;
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double bleed = 0.0018 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
      const double level = (hit + static_cast<size_t>(c)) % 3 == 0 ? 0.9 : 0.25;
      const double tone = level * std::exp(-static_cast<double>(t) / 300.0) *
                          std::sin(2.0 * M_PI * (180.0 + 40.0 * c) * static_cast<double>(t) / 48000.0);
      s[static_cast<size_t>(c)][k] = static_cast<float>(tone + bleed);
    }
  }
  return s;
}

// A voice-like key: 300 Hz bursts of 3000 frames with 3000 frames of silence between.
Signal VoiceKey(int channels, size_t frames) {
  Signal s(static_cast<size_t>(channels), std::vector<double>(frames));
  for (size_t k = 0; k < frames; ++k)
    for (int c = 0; c < channels; ++c)
      s[static_cast<size_t>(c)][k] =
          (k / 3000) % 2 == 0
              ? static_cast<float>((0.5 - 0.2 * c) * std::sin(2.0 * M_PI * 300.0 * k / 48000.0))
              : 0.0f;
  return s;
}

std::vector<float> Channel(const Signal& s, size_t c) { return std::vector<float>(s[c].begin(), s[c].end()); }

class Lv2Gate : public OruGateTest::GateHostTest {
protected:
  // The VST3 render at the same values, the key on an active Sidechain bus when given.
  OruGateTest::RunResult Vst3Render(const Variant& v, const Values& values, const Signal& main,
                                    const Signal* key, int block, double rate = 48000.0,
                                    const std::vector<OruGateTest::Point>& points = {}) {
    auto plugin = Ready(rate, std::max(block, 512), 32, v.channels, key ? v.channels : 0);
    if (!plugin) return {};
    EXPECT_EQ(plugin->SetState(Host::StateSide::kComponent, GateState(values)), Vst3::kResultOk);
    return Run<float>(*plugin, main, key, block, points);
  }
};

// ---- Renders ----

struct NamedValues {
  const char* name;
  Values values;
};
// The defaults, a tight drum gate that looks ahead 1 ms with both key
// filters, and ducking under an external key.
const NamedValues kSettings[] = {
    {"defaults", PresetValues(0)}, {"drums_tight", PresetValues(1)}, {"duck_under_voice", PresetValues(4)}};

struct Plan {
  int block;          // frames per run() / process()
  int32_t announced;  // bufsz:maxBlockLength, 0 for none
  bool inPlace;
};
// Blocks of 1, 37 and 512 within the announced maximum, then longer than the
// announced maximum and longer than the default for a host that announces none.
const Plan kPlans[] = {
    {1, 512, false}, {37, 512, true}, {512, 512, false}, {1000, 256, true}, {5000, 0, false}};

class Lv2GateRender : public Lv2Gate, public ::testing::WithParamInterface<std::tuple<int, int, int>> {};

TEST_P(Lv2GateRender, EqualsTheVst3Render) {
  const Variant& v = kVariants[std::get<0>(GetParam())];
  const NamedValues& s = kSettings[std::get<1>(GetParam())];
  const Plan& plan = kPlans[std::get<2>(GetParam())];
  const Signal main = Drums(v.channels, 12000), key = VoiceKey(v.channels, 12000);

  const OruGateTest::RunResult want = Vst3Render(v, s.values, main, &key, plan.block);
  ASSERT_EQ(want.out.size(), static_cast<size_t>(v.channels));
  auto lv2 = LoadGate(v, 48000.0, plan.announced);
  ASSERT_TRUE(lv2);
  Apply(*lv2, s.values);
  lv2->Activate();
  const Lv2Result got = RunLv2(*lv2, main, &key, plan.block, plan.inPlace);
  for (size_t c = 0; c < main.size(); ++c) {
    SCOPED_TRACE(c);
    OruLv2Test::ExpectSameSamples(Channel(got.out, c), Channel(want.out, c));
    // Not a trivial pass: the gate changes the signal.
    EXPECT_NE(Channel(got.out, c), Channel(main, c));
  }
  // The gain-reduction port carries each block's VST3 meter value.
  ASSERT_EQ(got.reduction.size(), want.reduction.size());
  float deepest = 0.0f;
  for (size_t b = 0; b < got.reduction.size(); ++b) {
    EXPECT_NEAR(got.reduction[b], want.reduction[b], 1e-3) << "block " << b;
    deepest = std::min(deepest, got.reduction[b]);
  }
  EXPECT_LT(deepest, -10.0f);
}

INSTANTIATE_TEST_SUITE_P(
    VariantsSettingsAndPlans, Lv2GateRender,
    ::testing::Combine(::testing::Range(0, 2), ::testing::Range(0, 3), ::testing::Range(0, 5)),
    [](const ::testing::TestParamInfo<std::tuple<int, int, int>>& p) {
      const Plan& plan = kPlans[std::get<2>(p.param)];
      return std::string(kVariants[std::get<0>(p.param)].channels == 1 ? "mono_" : "stereo_") +
             kSettings[std::get<1>(p.param)].name + "_block" + std::to_string(plan.block) + "_max" +
             std::to_string(plan.announced) + (plan.inPlace ? "_inplace" : "");
    });

// A quiet tone under the threshold with Key external: the key's bursts open
// the gate; with the sidechain ports unconnected the gate keys on its input
// and stays shut, as the VST3 module does with its Sidechain bus inactive.
TEST_F(Lv2Gate, SidechainPortsKeyTheGate) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    Values values = PresetValues(0);
    values[P::kKey] = P::kExternal;
    values[P::kHold] = 20.0f;  // longer than the key's half period
    values[P::kRelease] = 1.0f;
    Signal quiet = OruGateTest::Constant(12000, 0.0, v.channels);
    for (auto& c : quiet)
      for (size_t k = 0; k < c.size(); ++k) c[k] = static_cast<float>(0.003 * std::sin(0.05 * k));
    const Signal key = VoiceKey(v.channels, 12000);
    for (const Signal* k : {&key, static_cast<const Signal*>(nullptr)}) {
      const OruGateTest::RunResult want = Vst3Render(v, values, quiet, k, 256);
      auto lv2 = LoadGate(v, 48000.0, 256);
      ASSERT_TRUE(lv2);
      Apply(*lv2, values);
      lv2->Activate();
      const Lv2Result got = RunLv2(*lv2, quiet, k, 256, false);
      for (size_t c = 0; c < quiet.size(); ++c) {
        OruLv2Test::ExpectSameSamples(Channel(got.out, c), Channel(want.out, c));
        // Frames 1000..2999 lie inside the key's first burst, 4500..5999 in its first pause.
        double burst = 0.0, pause = 0.0, input = 0.0;
        for (size_t f = 1000; f < 3000; ++f) {
          burst = std::max(burst, std::fabs(got.out[c][f]));
          input = std::max(input, std::fabs(quiet[c][f]));
        }
        for (size_t f = 4500; f < 6000; ++f) pause = std::max(pause, std::fabs(got.out[c][f]));
        if (k) {
          EXPECT_NEAR(burst, input, 1e-6) << "the key opens the gate";
          EXPECT_LT(pause, input * 1e-3) << "and it closes in the key's pause";
        } else {
          EXPECT_LT(burst, input * 1e-3) << "no key: the quiet input keeps it shut";
        }
      }
    }
  }
}

// The latency port gives round(lookahead * rate) from the block after a
// change, as the VST3 module reports it.
TEST_F(Lv2Gate, LatencyPortIsTheLookahead) {
  struct Case {
    double rate;
    float lookahead;
  };
  const Case cases[] = {
      {44100.0, 0.0f}, {44100.0, 2.5f}, {48000.0, 1.0f}, {48000.0, 3.33f}, {96000.0, 10.0f}};
  for (const Variant& v : kVariants) {
    auto lv2 = LoadGate(v, 48000.0, 512);
    ASSERT_TRUE(lv2);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(c.rate) + " Hz, " +
                   std::to_string(c.lookahead));
      const long want = std::lround(static_cast<double>(c.lookahead) * 0.001 * c.rate);
      Values values = PresetValues(0);
      values[P::kLookahead] = c.lookahead;
      auto plugin = Ready(c.rate, 512, 32, v.channels);
      ASSERT_TRUE(plugin);
      ASSERT_EQ(plugin->SetState(Host::StateSide::kComponent, GateState(values)), Vst3::kResultOk);
      EXPECT_EQ(plugin->Processor()->getLatencySamples(), static_cast<uint32_t>(want));

      auto atRate = LoadGate(v, c.rate, 512);
      ASSERT_TRUE(atRate);
      Apply(*atRate, values);
      atRate->Activate();
      const Signal silence = OruGateTest::Constant(64, 0.0, v.channels);
      EXPECT_EQ(RunLv2(*atRate, silence, nullptr, 64, false).latency.back(), static_cast<float>(want));
    }
    // One instance: the port follows the lookahead from block to block.
    lv2->Activate();
    const Signal silence = OruGateTest::Constant(32, 0.0, v.channels);
    for (float ms : {0.0f, 5.0f, 0.02f, 10.0f}) {
      lv2->Control("lookahead") = ms;
      EXPECT_EQ(RunLv2(*lv2, silence, nullptr, 32, false).latency.back(), std::round(ms * 48.0f)) << ms;
    }
  }
}

// Bypass switched on halfway through: the enabled port against the VST3
// bypass; it fades to the dry signal delayed by the lookahead.
TEST_F(Lv2Gate, EnabledPortEqualsTheVst3Bypass) {
  const Values values = PresetValues(1);  // 1 ms lookahead: 48 frames
  for (const Variant& v : kVariants) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(v.name) + (inPlace ? " in place" : ""));
      const Signal main = Drums(v.channels, 12000);
      const OruGateTest::RunResult want =
          Vst3Render(v, values, main, nullptr, 500, 48000.0, {{6000, OruGateTest::kBypassId, 1.0}});
      auto lv2 = LoadGate(v, 48000.0, 512);
      ASSERT_TRUE(lv2);
      Apply(*lv2, values);
      lv2->Activate();
      const Lv2Result got = RunLv2(*lv2, main, nullptr, 500, inPlace, 6000);
      for (size_t c = 0; c < main.size(); ++c) {
        OruLv2Test::ExpectSameSamples(Channel(got.out, c), Channel(want.out, c));
        // After the 5 ms fade, the input 48 frames late.
        for (size_t k = 6000 + 240; k < 12000; ++k)
          ASSERT_EQ(static_cast<float>(got.out[c][k]), static_cast<float>(main[c][k - 48])) << k;
      }
      EXPECT_EQ(got.latency.back(), 48.0f);
    }
  }
}

// The meters as output ports: a loud block lights the gate and shows the
// key's peak; a long silence puts both at rest and reduces by the range.
TEST_F(Lv2Gate, MeterPortsFollowTheSignal) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    auto lv2 = LoadGate(v, 48000.0, 4800);
    ASSERT_TRUE(lv2);
    lv2->Activate();
    Signal loud = OruGateTest::Constant(9600, 0.0, v.channels);
    for (auto& c : loud)
      for (size_t k = 0; k < c.size(); ++k)
        c[k] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 1000.0 * k / 48000.0));
    const Lv2Result on = RunLv2(*lv2, loud, nullptr, 4800, false);
    EXPECT_NEAR(on.keyLevel.back(), 20.0 * std::log10(0.5), 0.01);
    EXPECT_EQ(on.open.back(), 1.0f);
    EXPECT_NEAR(on.reduction.back(), 0.0f, 1e-4);
    // Hold, then three seconds of release towards the range.
    const Lv2Result off = RunLv2(*lv2, OruGateTest::Constant(144000, 0.0, v.channels), nullptr, 4800, false);
    EXPECT_EQ(off.keyLevel.back(), GateMeters::kFloorDb);
    EXPECT_EQ(off.open.back(), 0.0f);
    EXPECT_NEAR(off.reduction.back(), -80.0f, 0.01);
  }
}

// ---- The bundle as hosts read it ----

// lv2ls over both bundles lists exactly the three plug-ins.
TEST(Lv2GateBundle, LilvListsTheThreePlugins) {
  std::istringstream listed(OruLv2Test::RunLv2Tool(
      {{"OruExpander.lv2", ORU_LV2_BUNDLE}, {"OruGate.lv2", ORU_GATE_LV2_BUNDLE}}, "lv2ls"));
  std::set<std::string> uris;
  for (std::string line; std::getline(listed, line);)
    if (!line.empty()) uris.insert(line);
  EXPECT_EQ(uris, (std::set<std::string>{"https://pemberlix.example/lv2/OruExpander", kVariants[0].uri,
                                         kVariants[1].uri}));
}

std::string UnitOf(const char* label) {
  const std::string l = label;
  return l == "ms"   ? kUnits + "ms"
         : l == "dB" ? kUnits + "db"
         : l == "Hz" ? kUnits + "hz"
         : l == "%"  ? kUnits + "pc"
                     : "";
}

// lv2info's listing and lilv's port data against the parameter table: the
// parameters in ID order, then enabled, the audio ports, the meters, the latency.
TEST(Lv2GateBundle, PortsFollowTheParameterTable) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const OruLv2Test::Listing info = OruLv2Test::Parse(
        OruLv2Test::RunLv2Tool({{"OruGate.lv2", ORU_GATE_LV2_BUNDLE}}, std::string("lv2info ") + v.uri));
    const size_t audio = 3u * static_cast<size_t>(v.channels);
    ASSERT_EQ(info.ports.size(), P::kCount + 1u + audio + 4u) << "lv2info found no plug-in, or other ports";
    EXPECT_EQ(info.header.at("Name"), std::vector<std::string>{v.name});
    EXPECT_EQ(info.header.at("Author"), std::vector<std::string>{"Pemberlix"});
    EXPECT_EQ(info.header.at("Has latency"),
              std::vector<std::string>{"yes, reported by port " + std::to_string(P::kCount + audio + 4)});
    EXPECT_TRUE(Has(info.header.at("Optional Features"), kLv2 + "hardRTCapable"));
    EXPECT_EQ(info.header.count("Required Features"), 0u);
    // The editor as the plug-in's X11 UI.
    EXPECT_EQ(info.header.at("UIs"), std::vector<std::string>{std::string(v.uri) + "#ui"});
    EXPECT_TRUE(Has(info.header.at("Class"), "http://lv2plug.in/ns/extensions/ui#X11UI"));

    auto lv2 = LoadGate(v, 48000.0, 512);
    ASSERT_TRUE(lv2);
    for (int i = 0; i < P::kCount; ++i) {
      const P::ParamDef& d = P::kParamDefs[i];
      SCOPED_TRACE(d.name);
      const OruLv2Test::ListedPort& listed = info.ports[static_cast<size_t>(i)];
      EXPECT_TRUE(Has(listed.fields.at("Type"), kLv2 + "InputPort"));
      EXPECT_TRUE(Has(listed.fields.at("Type"), kLv2 + "ControlPort"));
      EXPECT_EQ(listed.First("Name"), d.name);
      EXPECT_EQ(listed.First("Symbol"), kSymbols[i]);
      const double max = d.entries ? d.entryCount - 1 : d.maxValue;
      EXPECT_FLOAT_EQ(std::stof(listed.First("Minimum")), static_cast<float>(d.minValue));
      EXPECT_FLOAT_EQ(std::stof(listed.First("Maximum")), static_cast<float>(max));
      EXPECT_FLOAT_EQ(std::stof(listed.First("Default")), static_cast<float>(d.defaultValue));
      const Host::Lv2PortInfo& port = lv2->Port(static_cast<uint32_t>(i));
      EXPECT_EQ(port.unit, UnitOf(d.unit));
      // Lists: Key listen is a switch, the others enumerations with their entries.
      std::vector<std::pair<float, std::string>> points;
      for (int e = 0; d.entries && e < d.entryCount; ++e)
        points.emplace_back(static_cast<float>(e), d.entries[e]);
      if (i == P::kRange) points.emplace_back(-100.0f, "-inf");
      std::vector<std::pair<float, std::string>> listedPoints = port.scalePoints;
      std::sort(listedPoints.begin(), listedPoints.end());
      EXPECT_EQ(listedPoints, points);
      const bool toggled = i == P::kKeyListen, enumeration = d.entries && !toggled;
      EXPECT_EQ(Has(port.properties, kLv2 + "toggled"), toggled);
      EXPECT_EQ(Has(port.properties, kLv2 + "enumeration"), enumeration);
      EXPECT_EQ(Has(port.properties, kLv2 + "integer"), d.entries != nullptr);
    }
    // Then the enabled port, the audio ports, the meters and the latency.
    std::vector<std::string> rest = {"enabled"};
    for (const char* base : {"in", "sidechain", "out"})
      for (const std::string& s : Audio(base, v.channels)) rest.push_back(s);
    for (const char* s : {"gain_reduction", "key_level", "gate_open", "latency"}) rest.push_back(s);
    for (size_t k = 0; k < rest.size(); ++k) {
      const Host::Lv2PortInfo& port = lv2->Port(static_cast<uint32_t>(P::kCount + k));
      EXPECT_EQ(port.symbol, rest[k]);
      EXPECT_EQ(info.ports[P::kCount + k].First("Symbol"), rest[k]);
      const bool sidechain = rest[k].rfind("sidechain", 0) == 0;
      EXPECT_EQ(Has(port.properties, kLv2 + "isSideChain"), sidechain) << rest[k];
      EXPECT_EQ(port.audio, rest[k].rfind("in", 0) == 0 || sidechain || rest[k].rfind("out", 0) == 0)
          << rest[k];
      EXPECT_EQ(port.output, k > v.channels * 2u) << rest[k];
    }
    const Host::Lv2PortInfo& enabled = lv2->Port(P::kCount);
    EXPECT_EQ(enabled.designation, kLv2 + "enabled");
    EXPECT_EQ(enabled.defaultValue, 1.0f);
    const Host::Lv2PortInfo& reduction = lv2->Port(static_cast<uint32_t>(P::kCount + 1 + audio));
    EXPECT_EQ(reduction.name, "Gain reduction");
    EXPECT_EQ(reduction.unit, kUnits + "db");
    EXPECT_EQ(reduction.minimum, -100.0f);
    EXPECT_EQ(lv2->Port(static_cast<uint32_t>(P::kCount + 2 + audio)).name, "Key level");
    EXPECT_TRUE(Has(lv2->Port(static_cast<uint32_t>(P::kCount + 3 + audio)).properties, kLv2 + "toggled"));
    const Host::Lv2PortInfo& latency = lv2->Port(static_cast<uint32_t>(P::kCount + 4 + audio));
    EXPECT_EQ(latency.designation, kLv2 + "latency");
    EXPECT_TRUE(Has(latency.properties, kLv2 + "reportsLatency"));
  }
}

// Every preset loaded through lilv sets every port to the VST3 factory
// preset of the same name, read back from the module's state.
TEST_F(Lv2Gate, EachPresetSetsEveryPortToTheVst3PresetValues) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  Vst3::ProgramListInfo list{};
  ASSERT_EQ(plugin->Units()->getProgramListInfo(0, list), Vst3::kResultOk);
  ASSERT_EQ(list.programCount, P::kPresetCount);
  std::vector<std::pair<std::string, Values>> vst3;
  for (int32_t k = 0; k < list.programCount; ++k) {
    Vst3::String128 name{};
    ASSERT_EQ(plugin->Units()->getProgramName(list.id, k, name), Vst3::kResultOk);
    ASSERT_EQ(plugin->SetNormalized(OruGateTest::kPresetId, k / (list.programCount - 1.0)), Vst3::kResultOk);
    vst3.emplace_back(Host::ToString(name), ValuesOfState(plugin->GetState(Host::StateSide::kComponent)));
  }
  for (const Variant& v : kVariants) {
    auto lv2 = LoadGate(v, 48000.0, 512);
    ASSERT_TRUE(lv2);
    const std::vector<Host::Lv2Preset> presets = lv2->Presets();
    ASSERT_EQ(presets.size(), vst3.size());
    for (const auto& [name, values] : vst3) {
      SCOPED_TRACE(std::string(v.name) + ": " + name);
      const auto found = std::find_if(presets.begin(), presets.end(),
                                      [&](const Host::Lv2Preset& p) { return p.label == name; });
      ASSERT_NE(found, presets.end());
      EXPECT_EQ(lv2->PresetValues(found->uri).size(), static_cast<size_t>(P::kCount));
      // Every port away from the preset first, so each must be set by it.
      for (int i = 0; i < P::kCount; ++i) {
        const Host::Lv2PortInfo& port = lv2->Port(static_cast<uint32_t>(i));
        lv2->Control(port.symbol) =
            values[static_cast<size_t>(i)] == port.minimum ? port.maximum : port.minimum;
      }
      ASSERT_TRUE(lv2->LoadPreset(found->uri));
      for (int i = 0; i < P::kCount; ++i)
        EXPECT_EQ(lv2->Control(kSymbols[i]), values[static_cast<size_t>(i)]) << kSymbols[i];
    }
  }
}

// ---- lv2apply ----

void WriteFloatWav(const std::string& path, const Signal& s) {
  const auto channels = static_cast<uint16_t>(s.size());
  const auto frames = static_cast<uint32_t>(s[0].size());
  const uint32_t bytes = frames * channels * 4u;
  std::ofstream f(path, std::ios::binary);
  auto put = [&](const void* p, size_t n) {
    f.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
  };
  auto u32 = [&](uint32_t v) { put(&v, 4); };
  auto u16 = [&](uint16_t v) { put(&v, 2); };
  put("RIFF", 4);
  u32(36 + bytes);
  put("WAVEfmt ", 8);
  u32(16);
  u16(3);
  u16(channels);
  u32(48000);
  u32(48000u * channels * 4u);
  u16(static_cast<uint16_t>(channels * 4));
  u16(32);
  put("data", 4);
  u32(bytes);
  for (uint32_t k = 0; k < frames; ++k)
    for (const auto& c : s) {
      const auto x = static_cast<float>(c[k]);
      put(&x, 4);
    }
}

// The float samples of a WAV file's data chunk, by channel.
Signal ReadFloatWav(const std::string& path, size_t channels) {
  std::ifstream f(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Signal s(channels);
  for (size_t pos = 12; pos + 8 <= data.size();) {
    uint32_t size = 0;
    std::memcpy(&size, data.data() + pos + 4, 4);
    if (data.compare(pos, 4, "data") == 0) {
      for (size_t k = 0; k + 4 <= size && pos + 8 + k + 4 <= data.size(); k += 4) {
        float x = 0.0f;
        std::memcpy(&x, data.data() + pos + 8 + k, 4);
        s[(k / 4) % channels].push_back(x);
      }
      break;
    }
    pos += 8 + size + (size & 1);
  }
  return s;
}

// lilv's own command-line host on a float WAV file equals our VST3 host's
// render at the same settings. lv2apply feeds the file's channels to the
// audio inputs in port order: the main channels, then the key's.
TEST_F(Lv2Gate, Lv2ApplyEqualsTheVst3Render) {
#ifdef ORU_NO_LV2APPLY
  GTEST_SKIP() << "lv2apply cannot load a sanitizer build's module";
#endif
  Values values = PresetValues(1);
  values[P::kKey] = P::kExternal;
  values[P::kRelease] = 40.0f;
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const Signal main = Drums(v.channels, 9600), key = VoiceKey(v.channels, 9600);
    Signal file = main;
    file.insert(file.end(), key.begin(), key.end());
    char dir[] = "/tmp/oru-lv2apply-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/in.wav", out = std::string(dir) + "/out.wav";
    WriteFloatWav(in, file);
    std::string command = "lv2apply -i " + in + " -o " + out;
    for (int i = 0; i < P::kCount; ++i)
      command += std::string(" -c ") + kSymbols[i] + " " + OruLv2Test::Number(values[static_cast<size_t>(i)]);
    const std::string text = OruLv2Test::RunLv2Tool({{"OruGate.lv2", ORU_GATE_LV2_BUNDLE}},
                                                    command + " " + v.uri + " && echo done");
    const Signal got = ReadFloatWav(out, main.size());
    unlink(in.c_str());
    unlink(out.c_str());
    rmdir(dir);
    ASSERT_EQ(text, "done\n");
    const OruGateTest::RunResult want = Vst3Render(v, values, main, &key, 512);
    for (size_t c = 0; c < main.size(); ++c) {
      OruLv2Test::ExpectSameSamples(Channel(got, c), Channel(want.out, c));
      EXPECT_NE(Channel(got, c), Channel(main, c));
    }
  }
}

}  // namespace
