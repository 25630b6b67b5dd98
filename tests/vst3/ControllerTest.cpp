// The controller as hosts read it: the seven parameters, their texts, every
// conversion path agreeing on one curve, units and the program list, views.
#include <cstring>

#include "tests/vst3/ModuleFixture.h"

using namespace Vst3;
using namespace OruVst3Test;

namespace {

// Drives the plug-in through its controller and checks the numbers and texts a host gets back.
// Each test starts from a plug-in of its own and takes most expected conversions from PlainOf and
// NormalizedOf, so display text, typed text and direct conversion are all held to one curve. The
// table below fixes identity and defaults, one row per parameter index; later tests cover bypass,
// which process can also change, then units and the lifetime of editor views.
struct ParamWant {
  ParamID id;
  const char* title;
  const char* units;
  int32 stepCount;
  // The square root of the default's place in its range, because the curve squares the normalised
  // value. Attack 10 on a range of 1 to 100 lies at (10 - 1) / 99 = 9 / 99, whose root is about
  // 0.30.
  double defaultNormalized;
  // Compared as a whole, so an extra bit fails as surely as a missing one.
  int32 flags;
};

// Defaults of the five: Attack 10, Release 10, Threshold 0, Slope 2, Softness -2.
const ParamWant kParams[7] = {
    {kPresetId, "Preset", "", 1, 0.0, 0x8000},
    {kBypassId, "Bypass", "", 1, 0.0, 0x10009},
    {0, "Attack", "ms", 0, std::sqrt(9.0 / 99.0), 1},
    {1, "Release", "ms", 0, std::sqrt(9.0 / 99.0), 1},
    {2, "Threshold", "dB", 0, 1.0, 1},
    {3, "Slope", "-", 0, std::sqrt(1.0 / 99.0), 1},
    {4, "Softness", "-", 0, std::sqrt(0.5), 1},
};

}  // namespace

TEST_F(ModuleTest, SevenParametersInRegistrationOrder) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  ASSERT_EQ(plugin->ParameterCount(), 7);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    ParameterInfo info{};
    ASSERT_TRUE(plugin->ParameterInfo(i, info));
    EXPECT_EQ(info.id, kParams[i].id);
    EXPECT_EQ(Host::ToString(info.title), kParams[i].title);
    EXPECT_EQ(Host::ToString(info.units), kParams[i].units);
    EXPECT_EQ(info.stepCount, kParams[i].stepCount);
    EXPECT_NEAR(info.defaultNormalizedValue, kParams[i].defaultNormalized, 1e-12);
    EXPECT_EQ(info.flags, kParams[i].flags);
    EXPECT_EQ(info.unitId, 0);
    // A host resetting to the registered default lands on the plug-in's own default.
    if (info.id < 5) {
      EXPECT_NEAR(plugin->Normalized(info.id), info.defaultNormalizedValue, 1e-12);
    }
  }
  // The nearest indices outside 0 to 6 have to be refused at both ends.
  ParameterInfo info{};
  EXPECT_FALSE(plugin->ParameterInfo(7, info));
  EXPECT_FALSE(plugin->ParameterInfo(-1, info));
}

TEST_F(ModuleTest, DisplayTextsFollowTheCurve) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  struct Case {
    ParamID id;
    double normalized;
    const char* text;
  } cases[] = {
      {0, std::sqrt(9.0 / 99.0), "10.0"},
      {0, 0.5, "25.8"},
      {1, 1.0, "100.0"},
      {2, 1.0, "0.0"},
      {2, 0.5, "-45.0"},
      {3, 0.0, "1"},
      {3, 0.5, "25"},
      {4, std::sqrt(0.5), "-2.0"},
  };
  // The plain value is low + (high - low) * n * n. Attack at 0.5 is 1 + 99 * 0.25 = 25.75, shown
  // as 25.8, and Threshold at 0.5 is -60 + 60 * 0.25 = -45. Slope at 0.5 is 25.75 too but shows
  // 25, since its text drops the fraction.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as a failure code, so the check below passes only if the call itself reports success.
    tresult r = kInternalError;
    EXPECT_EQ(plugin->ValueText(c.id, c.normalized, &r), c.text);
    EXPECT_EQ(r, kResultOk);
  }
  // Starts as success, so the unknown id 77 has to overwrite it with the refusal.
  tresult r = kResultOk;
  plugin->ValueText(77, 0.5, &r);
  EXPECT_EQ(r, kResultFalse);
}

// Hosts keep normalised values in single precision and may ask about any
// double; every text they are shown reads back as the value it shows.
TEST_F(ModuleTest, TextsShowWhatTheHostHoldsAndReadBack) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  int wrong = 0;
  for (int slope = 1; slope <= 100; ++slope) {
    // Rounding to float can land just below the whole number, where bare truncation would show one
    // less. The text has to absorb that error and still cut real fractions.
    const float held = static_cast<float>(NormalizedOf(3, slope));
    const std::string text = plugin->ValueText(3, held);
    // The counter moves only on a mismatch, so a broken curve reports its first five slopes
    // instead of up to a hundred.
    if (text != std::to_string(slope) && wrong++ < 5) ADD_FAILURE() << "Slope " << slope << " shows " << text;
  }
  const double nan = std::nan("");
  struct Case {
    ParamID id;
    double normalized;
    const char* text;
  } cases[] = {
      {3, NormalizedOf(3, 2.9), "2"},  // truncated, as ever
      {3, NormalizedOf(3, 7.0) - 1e-4, "6"},
      {4, static_cast<float>(NormalizedOf(4, -0.0000004)), "0.0"},  // never "-0.0"
      {4, 0.99999994, "0.0"},
      {2, static_cast<float>(NormalizedOf(2, -45.0)), "-45.0"},
      {2, 0.9999999, "0.0"},
      {0, static_cast<float>(NormalizedOf(0, 12.3)), "12.3"},
      {2, -0.5, "-60.0"},  // outside 0..1: clamped
      {2, 1.5, "0.0"},
      {1, HUGE_VAL, "100.0"},
      {1, -HUGE_VAL, "1.0"},
      {0, nan, "10.0"},  // NaN: the default
      {kBypassId, 0.0, "Off"},
      {kBypassId, 0.5, "Off"},  // as process decides
      {kBypassId, 1.0, "On"},
      {kBypassId, nan, "Off"},
      {kPresetId, 0.0, "-"},
      {kPresetId, 1.0, "-"},
  };
  // Two rows mark how far the tolerance may go: 1e-4 below the position of Slope 7 is about 6.995
  // and must still show 6. Clamping has to come before squaring, as -0.5 squared would otherwise
  // read as -45.0 on Threshold instead of -60.0.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " at " << c.normalized);
    tresult r = kInternalError;
    EXPECT_EQ(plugin->ValueText(c.id, c.normalized, &r), c.text);
    EXPECT_EQ(r, kResultOk);
  }

  struct Typed {
    ParamID id;
    const char* text;
    double normalized;  // < 0: refused
  } typed[] = {
      {kBypassId, "On", 1.0},
      {kBypassId, "Off", 0.0},
      {kBypassId, " on ", 1.0},
      {kBypassId, "maybe", -1},
      {kPresetId, "-", 0.0},
      {kPresetId, "other", -1},
      {2, "-30", NormalizedOf(2, -30.0)},
      {2, " -30 dB ", NormalizedOf(2, -30.0)},
      {2, "-30dB", NormalizedOf(2, -30.0)},
      {3, "7 -", NormalizedOf(3, 7.0)},
      {2, "off", -1},
      {2, "", -1},
      {2, "   ", -1},
      {0, "fast", -1},
      {3, "gate", -1},
      {2, "-30 ms", -1},
      {2, "-30 dB x", -1},
      {0, "inf", -1},
      {0, "nan", -1},
  };
  // Spaces around the text and the parameter's own unit are accepted, which is why "7 -" reads as
  // Slope 7. Another parameter's unit, or anything after the unit, refuses the whole text.
  for (const Typed& t : typed) {
    SCOPED_TRACE(testing::Message() << t.id << " from \"" << t.text << "\"");
    // A value that no row expects, so a refused text that still writes its output is noticed.
    double n = 0.123;
    const bool read = plugin->ValueFromText(t.id, t.text, n);
    if (t.normalized < 0) {
      EXPECT_FALSE(read);
      EXPECT_EQ(n, 0.123);  // untouched
    } else {
      EXPECT_TRUE(read);
      EXPECT_NEAR(n, t.normalized, 1e-12);
    }
  }
  // Every shown text of a few values reads back to the value it shows.
  for (ParamID id : {kBypassId, kPresetId, ParamID(0), ParamID(2), ParamID(3), ParamID(4)}) {
    for (double v : {0.0, 0.3, 1.0}) {
      const std::string text = plugin->ValueText(id, v);
      double n = -1.0;
      ASSERT_TRUE(plugin->ValueFromText(id, text, n)) << text;
      // Texts are compared, not positions, because a text holds fewer digits. Slope at 0.3 is 9.91
      // and shows 9; reading 9 back gives about 0.284, which shows 9 again.
      EXPECT_EQ(plugin->ValueText(id, n), text);
    }
  }
}

TEST_F(ModuleTest, EveryHostPathMapsThroughTheSameCurve) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  // The raw interface, so the conversions are tested as a host calls them.
  IEditController* c = plugin->Controller();
  for (ParamID id = 0; id < 5; ++id) {
    SCOPED_TRACE(id);
    const int i = static_cast<int>(id);
    for (double n : {0.0, 0.25, 0.5, 0.9, 1.0}) {
      EXPECT_NEAR(c->normalizedParamToPlain(id, n), PlainOf(i, n), 1e-9);
      // The way back starts from the expected plain value, not from the module's own answer, so
      // two errors that cancel out cannot pass.
      EXPECT_NEAR(c->plainParamToNormalized(id, PlainOf(i, n)), n, 1e-9);
    }
  }
  // A typed "50" means 50 ms, and the host's value for it sets 50 ms.
  double n = -1.0;
  ASSERT_TRUE(plugin->ValueFromText(0, "50", n));
  EXPECT_NEAR(n, NormalizedOf(0, 50.0), 1e-12);
  EXPECT_EQ(plugin->SetNormalized(0, n), kResultOk);
  EXPECT_EQ(plugin->ValueText(0, plugin->Normalized(0)), "50.0");
  EXPECT_NEAR(c->normalizedParamToPlain(0, plugin->Normalized(0)), 50.0, 1e-9);
  ASSERT_TRUE(plugin->ValueFromText(2, "-80", n));  // below the range: clamped
  // A number out of range is accepted and moved to the nearest end, unlike unreadable text, which
  // is refused. The end is exactly 0, so no tolerance is needed.
  EXPECT_EQ(n, 0.0);

  // Outside the plug-in's own parameters.
  EXPECT_EQ(c->plainParamToNormalized(2, -70.0), 0.0);
  // The preset has no curve: its value comes back unchanged, even above 1.
  EXPECT_EQ(c->plainParamToNormalized(kPresetId, 3.0), 3.0);
  EXPECT_EQ(plugin->SetNormalized(kPresetId, 1.0), kResultFalse);
  EXPECT_EQ(plugin->Normalized(kPresetId), 0.0);
  // An unknown id reads as 0.0, the same as a parameter at its minimum; only the refused write
  // below tells them apart.
  EXPECT_EQ(plugin->Normalized(12345), 0.0);
  EXPECT_EQ(plugin->SetNormalized(12345, 0.5), kResultFalse);
  EXPECT_TRUE(plugin->ValueFromText(kBypassId, "on", n));
  EXPECT_EQ(n, 1.0);
}

// A host that drives bypass from its own button sets it on the controller
// and reads back what it set, in both directions.
TEST_F(ModuleTest, ControllerTakesTheHostsBypass) {
  auto plugin = ReadyPlugin(44100.0, 64, 32);
  ASSERT_TRUE(plugin);
  // Ends on 1.0 so that the refused NaN and the later switch-off both start from a value they
  // could visibly change.
  for (double v : {1.0, 0.0, 1.0}) {
    EXPECT_EQ(plugin->SetNormalized(kBypassId, v), kResultOk);
    EXPECT_EQ(plugin->Normalized(kBypassId), v);
  }
  EXPECT_EQ(plugin->SetNormalized(kBypassId, std::nan("")), kResultFalse);
  EXPECT_EQ(plugin->Normalized(kBypassId), 1.0);
  // The processor follows what arrives in process, and the controller with it.
  std::vector<std::vector<float>> out(1);
  // The change goes in with the audio block, not through the controller, so the 0.0 read
  // afterwards must have come from process.
  Host::ParameterChanges off;
  off.Add(kBypassId, 0, 0.0);
  ASSERT_EQ(plugin->Process({std::vector<float>(64, 0.5f)}, out, 64, &off), kResultOk);
  EXPECT_EQ(plugin->Normalized(kBypassId), 0.0);
}

TEST_F(ModuleTest, UnitsAndProgramList) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  IUnitInfo* u = plugin->Units();
  ASSERT_EQ(u->getUnitCount(), 1);
  UnitInfo unit{};
  ASSERT_EQ(u->getUnitInfo(0, unit), kResultOk);
  EXPECT_EQ(unit.id, 0);
  EXPECT_EQ(unit.parentUnitId, -1);
  EXPECT_EQ(Host::ToString(unit.name), "Root Unit");
  EXPECT_EQ(unit.programListId, -1);
  EXPECT_EQ(u->getUnitInfo(1, unit), kResultFalse);

  EXPECT_EQ(u->getProgramListCount(), 0);
  ProgramListInfo list{};
  // The count above is 0, yet index 0 still describes the list; hosts may see both answers, so
  // both are pinned.
  ASSERT_EQ(u->getProgramListInfo(0, list), kResultOk);
  EXPECT_EQ(static_cast<ParamID>(list.id), kPresetId);
  EXPECT_EQ(Host::ToString(list.name), "Factory Presets");
  EXPECT_EQ(list.programCount, 1);
  EXPECT_EQ(u->getProgramListInfo(1, list), kResultFalse);

  String128 name{};
  ASSERT_EQ(u->getProgramName(static_cast<ProgramListID>(kPresetId), 0, name), kResultOk);
  EXPECT_EQ(Host::ToString(name), "-");
  // Spoils the old text, so the empty name for index 3, beyond the single program, must have been
  // written by the call.
  name[0] = u'x';
  ASSERT_EQ(u->getProgramName(static_cast<ProgramListID>(kPresetId), 3, name), kResultOk);
  EXPECT_EQ(Host::ToString(name), "");
  // Lists are addressed by the preset parameter's id, not by their index, so 0 is refused.
  EXPECT_EQ(u->getProgramName(0, 0, name), kResultFalse);

  EXPECT_EQ(u->getSelectedUnit(), 0);
  UnitID byBus = 0;
  EXPECT_EQ(u->getUnitByBus(kAudio, kInput, 0, 0, byBus), kNotImplemented);
  EXPECT_EQ(u->selectUnit(0), kNotImplemented);
  EXPECT_EQ(u->getProgramInfo(static_cast<ProgramListID>(kPresetId), 0, "name", name), kNotImplemented);
  EXPECT_EQ(u->hasProgramPitchNames(static_cast<ProgramListID>(kPresetId), 0), kNotImplemented);
  EXPECT_EQ(u->setUnitProgramData(0, 0, nullptr), kNotImplemented);
}

TEST_F(ModuleTest, EditorViewsComeOnlyForTheirNameAndHoldThePlugin) {
  auto plugin = NewPlugin();
  ASSERT_TRUE(plugin);
  EXPECT_FALSE(plugin->CreateView("other"));
  EXPECT_FALSE(plugin->CreateView(nullptr));
  auto first = plugin->CreateView();
  auto second = plugin->CreateView();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());

  // Each platform's view supports its own window type only.
#if !defined(_WIN32)
  EXPECT_EQ(first->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(first->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
#endif
  EXPECT_EQ(first->isPlatformTypeSupported("nonsense"), kResultFalse);
  EXPECT_EQ(first->canResize(), kResultFalse);
  Host::PlugFrame frame;
  EXPECT_EQ(first->setFrame(&frame), kResultOk);
  EXPECT_EQ(first->setFrame(nullptr), kResultOk);
  // Only the frame's own count is left, so the view gave back whatever reference it took once the
  // frame was set to null.
  EXPECT_EQ(frame.RefCount(), 1u);

  // A view keeps the plug-in alive after the host let go of it.
  plugin->Terminate();
  IComponent* component = plugin->Component();
  // Keeps the pointer usable after the reset below, and lets the matching release report how many
  // references remain.
  component->addRef();
  plugin.reset();
  EXPECT_EQ(component->release(), 2u);  // the two views' references
  ViewRect r{};
  // Calls into a view after the host's references are gone; the size is not checked, only that the
  // call can still be made.
  first->getSize(&r);
  first.reset();
  second.reset();
}
