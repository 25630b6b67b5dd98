// What hosts read and store of OruGate: its parameters, buses, presets, view
// and saved state, through the built module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/gate/GateHost.h"

namespace OruGateTest {
namespace {

using GateController = GateHostTest;

// Keeps the low byte of each 16-bit unit, which gives the right text for the ASCII strings
// compared here. The bound of 128 ends the loop even when a full String128 has no terminator.
std::string Utf8(const Vst3::String128 text) {
  std::string s;
  for (int i = 0; i < 128 && text[i] != 0; ++i) s += static_cast<char>(text[i]);
  return s;
}

TEST_F(GateController, FactoryAnnouncesTheGateClass) {
  Vst3::PFactoryInfo factory{};
  ASSERT_EQ(module->Factory()->getFactoryInfo(&factory), Vst3::kResultOk);
  EXPECT_STREQ(factory.vendor, "Pemberlix");
  EXPECT_EQ(factory.flags, Vst3::PFactoryInfo::kUnicode);
  ASSERT_EQ(module->Factory()->countClasses(), 1);
  // Subcategories, vendor and version are fields of PClassInfo2, which the first factory interface
  // cannot return, so the module must offer the second one too.
  ASSERT_TRUE(module->Factory2());
  Vst3::PClassInfo2 info{};
  ASSERT_EQ(module->Factory2()->getClassInfo2(0, &info), Vst3::kResultOk);
  EXPECT_STREQ(info.category, "Audio Module Class");
  EXPECT_STREQ(info.name, "OruGate");
  EXPECT_STREQ(info.vendor, "Pemberlix");
  EXPECT_STREQ(info.subCategories, "Fx|Dynamics");
  EXPECT_STREQ(info.version, "1.0.0");
  EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
  // The same four numbers on every system, each stored in its platform's order.
  EXPECT_EQ(Host::ClassIdText(info.cid), "93A4C2E15B7D4F085A656C716F677431");
#if defined(_WIN32)
  // Windows stores the ID's first 32-bit number low byte first, so 93A4C2E1 begins with E1 in
  // memory; elsewhere it begins with 93. The text form above is the same on both.
  EXPECT_EQ(static_cast<uint8_t>(info.cid[0]), 0xE1);
#else
  EXPECT_EQ(static_cast<uint8_t>(info.cid[0]), 0x93);
#endif
}

// One expected parameter. The default is in plain units (dB, ms, Hz, %) and is put through
// Normalized() before it is compared with what the host reads.
struct ParamRow {
  Vst3::ParamID id;
  const char* title;
  const char* units;
  double defaultPlain;
  int32_t stepCount;  // 0: continuous; lists have entries - 1
};

TEST_F(GateController, ParametersInOrderWithTitlesUnitsDefaultsAndFlags) {
  const ParamRow rows[] = {{kThreshold, "Threshold", "dB", -40, 0},
                           {kHysteresis, "Hysteresis", "dB", 3, 0},
                           {kRange, "Range", "dB", -80, 0},
                           {kAttack, "Attack", "ms", 0.5, 0},
                           {kHold, "Hold", "ms", 50, 0},
                           {kRelease, "Release", "ms", 150, 0},
                           {kLookahead, "Lookahead", "ms", 0, 0},
                           {kDetector, "Detector", "", 0, 1},
                           {kKey, "Key", "", 0, 1},
                           {kKeyHighPass, "Key high-pass", "Hz", 20, 0},
                           {kKeyLowPass, "Key low-pass", "Hz", 20000, 0},
                           {kKeyListen, "Key listen", "", 0, 1},
                           {kMode, "Mode", "", 0, 1},
                           {kStereoLink, "Stereo link", "%", 100, 0},
                           {kMix, "Mix", "%", 100, 0},
                           {kOutput, "Output", "dB", 0, 0}};
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin->ParameterCount(), 2 + kParamCount + 1);
  Vst3::ParameterInfo info{};
  // The preset list and the host's bypass come first, the meter last.
  ASSERT_TRUE(plugin->ParameterInfo(0, info));
  EXPECT_EQ(info.id, kPresetId);
  EXPECT_EQ(info.flags, Vst3::ParameterInfo::kIsProgramChange | Vst3::ParameterInfo::kIsList);
  // Five presets make 5 - 1 = 4 steps.
  EXPECT_EQ(info.stepCount, 4);
  ASSERT_TRUE(plugin->ParameterInfo(1, info));
  EXPECT_EQ(info.id, kBypassId);
  // Tests the one bit, so other flags beside bypass are allowed; the parameters below must match
  // their flags exactly.
  EXPECT_TRUE(info.flags & Vst3::ParameterInfo::kIsBypass);
  for (const ParamRow& row : rows) {
    SCOPED_TRACE(row.title);
    // A parameter's ID is also its place after the two leading entries, so Threshold is at index
    // 2. Inserting or reordering parameters shows up here as a wrong ID or title.
    ASSERT_TRUE(plugin->ParameterInfo(2 + static_cast<int>(row.id), info));
    EXPECT_EQ(info.id, row.id);
    EXPECT_EQ(Utf8(info.title), row.title);
    EXPECT_EQ(Utf8(info.units), row.units);
    EXPECT_EQ(info.stepCount, row.stepCount);
    const int32_t list = row.stepCount > 0 ? Vst3::ParameterInfo::kIsList : 0;
    EXPECT_EQ(info.flags, Vst3::ParameterInfo::kCanAutomate | list);
    EXPECT_NEAR(info.defaultNormalizedValue, Normalized(row.id, row.defaultPlain), 1e-12);
    // The value a new instance holds must agree with the default it announces; the two are read
    // through different calls.
    EXPECT_NEAR(plugin->Normalized(row.id), Normalized(row.id, row.defaultPlain), 1e-12);
  }
  ASSERT_TRUE(plugin->ParameterInfo(2 + kParamCount, info));
  EXPECT_EQ(info.id, kReductionId);
  EXPECT_EQ(Utf8(info.title), "Gain reduction");
  EXPECT_EQ(Utf8(info.units), "dB");
  EXPECT_EQ(info.flags, Vst3::ParameterInfo::kIsReadOnly);
}

TEST_F(GateController, ValueTextsAndTypedValues) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  struct Text {
    Vst3::ParamID id;
    double plain;
    const char* text;
  };
  // Each value is exact at the precision its text shows, such as -12.5 with one decimal, so the
  // text can be turned back into the same value. A value like -12.34 would lose digits and fail
  // the way back.
  for (const Text& t : {Text{kRange, -100, "-inf"}, Text{kRange, -12.5, "-12.5"},
                        Text{kThreshold, -40, "-40.0"}, Text{kAttack, 0.5, "0.50"},
                        Text{kKeyHighPass, 20, "20"}, Text{kDetector, 1, "RMS"}, Text{kKey, 1, "External"},
                        Text{kKeyListen, 0, "Off"}, Text{kMode, 1, "Duck"}, Text{kStereoLink, 50, "50.0"}}) {
    SCOPED_TRACE(t.text);
    const double n = Normalized(t.id, t.plain);
    EXPECT_EQ(plugin->ValueText(t.id, n), t.text);
    // -1 lies outside the normalized range 0 to 1, so a conversion that reports success without
    // writing a result fails the comparison.
    double back = -1;
    ASSERT_TRUE(plugin->ValueFromText(t.id, t.text, back));
    EXPECT_NEAR(back, n, 1e-9);
  }
  EXPECT_EQ(plugin->ValueText(kPresetId, 1.0), "Duck under voice");
  EXPECT_EQ(plugin->ValueText(kBypassId, 1.0), "On");
}

TEST_F(GateController, BusesAndTheirArrangements) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin->BusCount(Vst3::kAudio, Vst3::kInput), 2);
  ASSERT_EQ(plugin->BusCount(Vst3::kAudio, Vst3::kOutput), 1);
  Vst3::BusInfo info{};
  ASSERT_TRUE(plugin->BusInfo(Vst3::kAudio, Vst3::kInput, 1, info));
  EXPECT_EQ(Utf8(info.name), "Sidechain");
  EXPECT_EQ(info.busType, Vst3::kAux);
  EXPECT_EQ(info.flags & Vst3::BusInfo::kDefaultActive, 0u);
  using A = std::vector<Vst3::SpeakerArrangement>;
  const Vst3::SpeakerArrangement m = Vst3::SpeakerArr::kMono, s = Vst3::SpeakerArr::kStereo;
  // in lists the main input first and the sidechain second; out has the one output.
  struct Row {
    A in, out;
    Vst3::tresult result;
  };
  // The main input and output must match, mono or stereo, while the sidechain may be either,
  // whatever the main bus is. A wider layout (0x3F sets six speaker bits) is refused on both
  // inputs, and so is a request that leaves out the sidechain's arrangement.
  for (const Row& r : {Row{{m, m}, {m}, Vst3::kResultOk}, Row{{s, s}, {s}, Vst3::kResultOk},
                       Row{{s, m}, {s}, Vst3::kResultOk}, Row{{m, s}, {m}, Vst3::kResultOk},
                       Row{{m, m}, {s}, Vst3::kResultFalse}, Row{{s, m}, {m}, Vst3::kResultFalse},
                       Row{{0x3F, m}, {0x3F}, Vst3::kResultFalse}, Row{{s, 0x3F}, {s}, Vst3::kResultFalse},
                       Row{{s}, {s}, Vst3::kResultFalse}}) {
    EXPECT_EQ(plugin->SetBusArrangements(r.in, r.out), r.result);
    // After a refusal there is nothing to read back; after an accepted request the buses must
    // report just what was asked for.
    if (r.result != Vst3::kResultOk) continue;
    Vst3::SpeakerArrangement got = 0;
    EXPECT_EQ(plugin->Processor()->getBusArrangement(Vst3::kOutput, 0, got), Vst3::kResultOk);
    EXPECT_EQ(got, r.out[0]);
    EXPECT_EQ(plugin->Processor()->getBusArrangement(Vst3::kInput, 1, got), Vst3::kResultOk);
    EXPECT_EQ(got, r.in[1]);
    // The main input's name must come through a change of arrangement unaltered.
    ASSERT_TRUE(plugin->BusInfo(Vst3::kAudio, Vst3::kInput, 0, info));
    EXPECT_EQ(Utf8(info.name), "Main Input");
  }
  // The editor's view, by its exact name only.
  EXPECT_TRUE(plugin->CreateView());
  EXPECT_FALSE(plugin->CreateView("Editor"));
}

TEST_F(GateController, FactoryPresetsAsAProgramList) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(plugin->Units());
  ASSERT_EQ(plugin->Units()->getProgramListCount(), 1);
  Vst3::ProgramListInfo list{};
  ASSERT_EQ(plugin->Units()->getProgramListInfo(0, list), Vst3::kResultOk);
  ASSERT_EQ(list.programCount, 5);
  const char* names[] = {"Default", "Drums tight", "Vocal gentle", "Podcast", "Duck under voice"};
  for (int i = 0; i < 5; ++i) {
    Vst3::String128 name{};
    ASSERT_EQ(plugin->Units()->getProgramName(list.id, i, name), Vst3::kResultOk);
    EXPECT_EQ(Utf8(name), names[i]);
  }
  // Choosing "Duck under voice" sets its values; its mode is Duck.
  ASSERT_EQ(plugin->SetNormalized(kPresetId, 1.0), Vst3::kResultOk);
  // Both lists have two entries, so 1.0 picks the second: Duck for the mode, External for the key.
  EXPECT_EQ(plugin->Normalized(kMode), 1.0);
  EXPECT_EQ(plugin->Normalized(kKey), 1.0);
  // "Drums tight" looks ahead 1 ms: the host learns the latency from the controller.
  plugin->Handler().ClearCalls();
  // Five entries spread over 0 to 1 in quarters: 0.25 * 4 = 1, the second name in the list.
  ASSERT_EQ(plugin->SetNormalized(kPresetId, 0.25), Vst3::kResultOk);
  EXPECT_NEAR(plugin->Normalized(kLookahead), 0.1, 1e-12);
  // 1 ms at 44.1 kHz is 44.1 samples, reported as a whole number. No sample rate was set up in
  // this test.
  EXPECT_EQ(plugin->Processor()->getLatencySamples(), 44u);
  // The flags are gathered over all restart calls, so the test does not depend on how many the
  // preset causes or on which of them carries the latency.
  bool latencyRestart = false;
  for (const auto& call : plugin->Handler().Calls())
    latencyRestart |= (call.flags & Vst3::kLatencyChanged) != 0;
  EXPECT_TRUE(latencyRestart);
}

// ---- State: "OGAT", version 1, count, (ID, value) pairs, bypass word ----

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  // Low byte first whatever the machine's own order: 0x0102 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The double's bits are copied into an integer, as a cast would convert the value instead, and
// then written low byte first.
void PutF64(std::vector<uint8_t>& b, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}
// Writes the pairs as given, without checking IDs, order or values, so tests can build states the
// plug-in itself would not save. Two pairs take 12 + 2 * 12 + 4 = 40 bytes.
std::vector<uint8_t> State(const std::vector<std::pair<uint32_t, double>>& pairs, uint32_t bypass = 0,
                           uint32_t version = 1) {
  std::vector<uint8_t> b = {'O', 'G', 'A', 'T'};
  PutU32(b, version);
  PutU32(b, static_cast<uint32_t>(pairs.size()));
  for (const auto& p : pairs) {
    PutU32(b, p.first);
    PutF64(b, p.second);
  }
  PutU32(b, bypass);
  return b;
}

TEST_F(GateController, StateLayoutAndRoundTrip) {
  auto plugin = Ready(48000, 512, 64);
  ASSERT_TRUE(plugin);
  Settings s;
  s.threshold = -33.3;
  s.lookahead = 2;
  s.rms = true;
  s.link = 25;
  std::vector<Point> points = GateHostTest::At0(s);
  points.push_back({0, kBypassId, 1.0});
  // The settings and the bypass arrive as parameter changes at the start of a silent block, so the
  // state read next must include what came in through processing.
  Run<double>(*plugin, Constant(512, 0.0), nullptr, 512, points);
  const auto bytes = plugin->GetState(Host::StateSide::kComponent);
  // A 12-byte header, 16 pairs of a 4-byte ID and an 8-byte value, and the 4-byte bypass word: 208
  // bytes.
  ASSERT_EQ(bytes.size(), 12u + 16u * 12u + 4u);
  EXPECT_EQ(std::memcmp(bytes.data(), "OGAT\x01\0\0\0\x10\0\0\0", 12), 0);
  // Pairs are saved in ID order from 0. Comparing the low byte is enough to tell 16 IDs apart.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[12 + 12 * i], i);
  double threshold = 0;
  // The first pair's value begins after the 12-byte header and its 4-byte ID.
  std::memcpy(&threshold, bytes.data() + 16, 8);  // little-endian hosts
  // Values are stored in plain units as doubles. The comparison forgives a few last-place steps,
  // but -33.3 passed through a 32-bit float would miss by far more.
  EXPECT_DOUBLE_EQ(threshold, -33.3);
  EXPECT_EQ(bytes.back() | bytes[bytes.size() - 4], 1);
  EXPECT_EQ(plugin->GetState(Host::StateSide::kController), bytes);

  for (Host::StateSide side : {Host::StateSide::kComponent, Host::StateSide::kController}) {
    // A new instance holds the defaults, so equal bytes after loading can come only from the
    // state. Saving again must not drift by a single bit.
    auto other = NewPlugin();
    other->Handler().ClearCalls();
    ASSERT_EQ(other->SetState(side, bytes), Vst3::kResultOk);
    EXPECT_EQ(other->GetState(Host::StateSide::kComponent), bytes);
    EXPECT_EQ(other->Normalized(kBypassId), 1.0);
    ASSERT_FALSE(other->Handler().Calls().empty());
    // The loaded lookahead of 2 ms differs from the default of 0, so the host has to read the
    // latency again as well as the values.
    EXPECT_EQ(other->Handler().Calls().back().flags, Vst3::kParamValuesChanged | Vst3::kLatencyChanged);
  }
  // Hosts also hand the component's saved state to the controller through this call, and it must
  // restore as much as the other two ways.
  auto loaded = NewPlugin();
  Host::MemoryStream stream(bytes);
  ASSERT_EQ(loaded->Controller()->setComponentState(&stream), Vst3::kResultOk);
  EXPECT_EQ(loaded->GetState(Host::StateSide::kComponent), bytes);
}

TEST_F(GateController, OlderShorterAndForeignStatesLoadWhatTheyKnow) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  // Fewer IDs, out of order, one unknown, one NaN, one out of range.
  const auto state = State(
      {{kRelease, 400}, {kThreshold, -20}, {99, 5}, {0x7FFFFFFF, -1}, {kHold, std::nan("")}, {kMix, 250}});
  // Entries are judged one by one: a refused or unknown one is passed over and the load as a whole
  // still succeeds. The pairs' order does not matter, as Release comes before Threshold here.
  ASSERT_EQ(plugin->SetState(Host::StateSide::kComponent, state), Vst3::kResultOk);
  EXPECT_NEAR(plugin->Normalized(kRelease), Normalized(kRelease, 400), 1e-12);
  EXPECT_NEAR(plugin->Normalized(kThreshold), Normalized(kThreshold, -20), 1e-12);
  EXPECT_NEAR(plugin->Normalized(kHold), Normalized(kHold, 50), 1e-12);     // NaN refused
  EXPECT_EQ(plugin->Normalized(kMix), 1.0);                                 // clamped
  EXPECT_NEAR(plugin->Normalized(kRange), Normalized(kRange, -80), 1e-12);  // missing: kept
  EXPECT_EQ(plugin->Normalized(kBypassId), 0.0);
}

TEST_F(GateController, GarbageStatesAreRefusedAndChangeNothing) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  // Moves the threshold off its default first, so a refused load that reset the plug-in to
  // defaults would be noticed as well.
  ASSERT_EQ(plugin->SetState(Host::StateSide::kComponent, State({{kThreshold, -12}})), Vst3::kResultOk);
  const auto before = plugin->GetState(Host::StateSide::kComponent);
  // Differs from the loaded state in threshold, range and bypass, so applying any part of it would
  // change the saved bytes.
  auto good = State({{kThreshold, -60}, {kRange, -10}}, 1);
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] = 'X';
  // The first pair is whole and the second ends after 5 of its 12 bytes. Setting values while
  // still reading would change the threshold before the end is found, so the whole state has to be
  // read first.
  const std::vector<uint8_t> cutInPair(good.begin(), good.begin() + 12 + 12 + 5);
  const std::vector<uint8_t> cutInHeader(good.begin(), good.begin() + 7);
  std::vector<uint8_t> hugeCount = good;
  // Low byte first this is 0x7FFFFFFF pairs, though only two follow. The count cannot be relied on
  // until the data bears it out.
  hugeCount[8] = 0xFF, hugeCount[9] = 0xFF, hugeCount[10] = 0xFF, hugeCount[11] = 0x7F;
  const auto newerVersion = State({{kThreshold, -60}}, 0, 2);
  std::vector<uint8_t> noise(300);
  // A fixed formula instead of random numbers, so that a failure repeats.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  std::vector<uint8_t> expanderState(44, 0);  // the other product's layout
  const std::vector<uint8_t> empty;
  for (const std::vector<uint8_t>* bytes :
       std::initializer_list<const std::vector<uint8_t>*>{&wrongMagic, &cutInPair, &cutInHeader, &hugeCount,
                                                          &newerVersion, &noise, &expanderState, &empty}) {
    EXPECT_EQ(plugin->SetState(Host::StateSide::kComponent, *bytes), Vst3::kResultFalse);
    // Compared after each refusal, so a change is pinned to the state that caused it.
    EXPECT_EQ(plugin->GetState(Host::StateSide::kComponent), before);
  }
  // A read that fails part-way is refused the same way.
  Host::MemoryStream failing(good);
  // The stream holds a complete, valid state, so only the failing read can be the reason for
  // refusing it.
  failing.FailReadsAt(20);
  EXPECT_EQ(plugin->Component()->setState(&failing), Vst3::kResultFalse);
  EXPECT_EQ(plugin->GetState(Host::StateSide::kComponent), before);
}

}  // namespace
}  // namespace OruGateTest
