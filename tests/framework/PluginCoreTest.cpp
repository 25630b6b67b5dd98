/*
 * Checks the base class through TestPlugin: the state after construction, channel configurations,
 * host name look-up, parameter edits from the editor, scratch sizing and the default audio block.
 * Edits are followed through the two records TestPlugin keeps, one for reports to the binding and
 * one for ParamChanged calls. The scratch tests rely on the base refilling its buffers only when
 * the block size really changes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/framework/TestPlugin.h"

namespace {

TEST(PluginCore, ConstructionState) {
  TestPlugin plug(3, "1-1", 2);
  EXPECT_EQ(plug.ParamCount(), 3);
  EXPECT_NE(plug.ParamAt(0), nullptr);
  // Indexes run from 0 to count - 1; anything outside yields null, so callers have to test the
  // pointer.
  EXPECT_EQ(plug.ParamAt(3), nullptr);
  EXPECT_EQ(plug.ParamAt(-1), nullptr);
  EXPECT_EQ(plug.ParamAt(2)->Kind(), kParamNotSet);
  EXPECT_EQ(plug.PresetCount(), 2);
  // Preset slots exist from the start but hold no sound until something is stored in them.
  EXPECT_STREQ(plug.PresetAt(1)->name, "empty");
  EXPECT_FALSE(plug.PresetAt(1)->initialised);
  EXPECT_EQ(plug.PresetAt(2), nullptr);
  EXPECT_EQ(plug.SampleRate(), 44100.0);
  // No scratch is available until a block size is announced.
  EXPECT_EQ(plug.BlockSize(), 0);
  EXPECT_EQ(plug.GetHostCode(), kHostNotIdentified);
  EXPECT_EQ(plug.BindingKind(), 1);
  EXPECT_STREQ(plug.EffectName(), "TestPlug");
  EXPECT_EQ(plug.Editor(), nullptr);
}

TEST(PluginCore, ChannelConfigurationsAndLegalIO) {
  // A count of -1 means that side is not checked; the other side still has to match a
  // configuration.
  struct Query {
    int in, out;
    bool legal;
  };
  struct Case {
    const char* text;
    int configs, nIn, nOut;
    std::vector<Query> queries;
  };
  // The channel counts are the largest found over all configurations: "0-2 1-2" gives 1 in and 2
  // out, although 1-1 is not legal there. Text without numbers still yields one 0-0 entry, and a
  // missing output count is 0. "-1-1" reads as minus one in and one out, so asking for 0 inputs
  // fails while the unchecked -1 passes, and the input count stays 0.
  const std::vector<Case> cases = {
      {"1-1",
       1,
       1,
       1,
       {{1, 1, true},
        {-1, 1, true},
        {1, -1, true},
        {-1, -1, true},
        {2, 2, false},
        {1, 2, false},
        {0, 0, false}}},
      {"1-1 2-2", 2, 2, 2, {{1, 1, true}, {2, 2, true}, {1, 2, false}, {-1, 2, true}}},
      {"0-2 1-2", 2, 1, 2, {{0, 2, true}, {1, 2, true}, {1, 1, false}}},
      {"junk", 1, 0, 0, {{0, 0, true}, {-1, -1, true}, {1, 1, false}}},
      {"3", 1, 3, 0, {{3, 0, true}, {3, 1, false}}},
      {"-1-1", 1, 0, 1, {{-1, 1, true}, {0, 1, false}}},
  };
  for (const Case& c : cases) {
    TestPlugin plug(0, c.text, 0);
    // Fatal on mismatch, because the index used next is derived from this count.
    ASSERT_EQ(plug.ChannelConfigCount(), c.configs) << c.text;
    EXPECT_EQ(plug.ChannelConfigAt(c.configs), nullptr);
    EXPECT_EQ(plug.InputChannelCount(), c.nIn) << c.text;
    EXPECT_EQ(plug.OutputChannelCount(), c.nOut) << c.text;
    for (const Query& q : c.queries)
      EXPECT_EQ(plug.LegalIO(q.in, q.out), q.legal) << c.text << " " << q.in << "-" << q.out;
  }
}

TEST(PluginCore, HostLookUp) {
  struct Case {
    const char* name;
    HostCode code;
  };
  // Known names are found anywhere in the text, whatever the case. Spaces count, so "Pro Tools" is
  // unknown while "protools" matches. A text that contains two known names gives a single result,
  // such as Nuendo for "nuendo live edition".
  const Case cases[] = {
      {"Steinberg CUBASE 12", kHostCubase},
      {"REAPER", kHostReaper},
      {"nuendo live edition", kHostNuendo},
      {"Ableton Live 11", kHostLive},
      {"Cubase with reaper inside", kHostCubase},
      {"Bitwig Studio", kHostUnknown},
      {"", kHostUnknown},
      {"VST3PluginTestHost", kHostVst3TestHost},
      {"Ardour 8", kHostArdour},
      {"Standalone", kHostStandalone},
      {"Pro Tools", kHostUnknown},
      {"protools", kHostProTools},
  };
  for (const Case& c : cases) EXPECT_EQ(IPluginCore::LookUpHost(c.name), c.code) << c.name;
  // Only the first 255 characters are looked at.
  std::string padded(255, 'x');
  EXPECT_EQ(IPluginCore::LookUpHost((padded + "reaper").c_str()), kHostUnknown);
  // 249 + 6 = 255, so the name just fits; in the line above it starts at character 256 and is cut
  // off.
  EXPECT_EQ(IPluginCore::LookUpHost((std::string(249, 'x') + "reaper").c_str()), kHostReaper);

  TestPlugin plug;
  plug.SetHost("Reaper64", 0);
  EXPECT_EQ(plug.GetHostCode(), kHostReaper);
  EXPECT_EQ(plug.HostVersion(), 0);
}

TEST(PluginCore, SetParamFromEditorReportsExactlyTheValueItReceived) {
  TestPlugin plug;
  plug.ParamAt(1)->SetupStepped("Steps", 0.0, 0.0, 10.0, 1.0, "");
  // 0.337 on 0..10 is 3.37, which snaps to 3.0; converting that back would give 0.3.
  plug.SetParamFromEditor(1, 0.337);
  EXPECT_EQ(plug.ParamAt(1)->Value(), 3.0);
  ASSERT_EQ(plug.reports.size(), 1u);
  EXPECT_EQ(plug.reports[0].first, 1);
  EXPECT_EQ(plug.reports[0].second, 0.337) << "not the value recomputed from the snapped 3.0";
  EXPECT_EQ(plug.changed, std::vector<int32_t>{1});

  plug.SetParamFromEditor(7, 0.5);  // no such parameter: nothing happens
  EXPECT_EQ(plug.reports.size(), 1u);
  EXPECT_EQ(plug.changed.size(), 1u);
}

TEST(PluginCore, SetParamFromEditorContainsAFailingHook) {
  TestPlugin plug;
  plug.ParamAt(0)->SetupContinuous("a", 0.0, 0.0, 1.0, 0.1, "");
  plug.onParamChanged = [](int32_t) { throw std::runtime_error("refused"); };
  EXPECT_NO_THROW(plug.SetParamFromEditor(0, 0.5));
  // The exception neither reaches the caller nor costs the report: the binding still hears of the
  // edit once.
  EXPECT_EQ(plug.reports.size(), 1u);
}

TEST(PluginCore, AttachEditorWithNoneChangesNothing) {
  TestPlugin plug;
  plug.AttachEditor(nullptr);
  EXPECT_EQ(plug.Editor(), nullptr);
  plug.RefreshEditorValues();  // safe without an editor
}

TEST(PluginCore, SetMaxBlockSizeZeroesScratchOnlyOnChange) {
  // The second configuration raises both sides to two channels, so scratch index 1 exists.
  TestPlugin plug(0, "1-1 2-2", 0);
  plug.SetBlock(4);
  ASSERT_EQ(plug.OutputScratch(1).size(), 4u);
  // A marker that survives a call with the same size and disappears with a new one.
  plug.OutputScratch(1)[2] = 7.0;
  plug.SetBlock(4);
  EXPECT_EQ(plug.OutputScratch(1)[2], 7.0);
  // Growing a vector may move its storage, so a channel pointer taken before this call must be
  // refreshed or it would dangle.
  plug.SetBlock(8);
  EXPECT_EQ(plug.OutputScratch(1), std::vector<double>(8, 0.0));
  EXPECT_EQ(plug.InputScratch(0), std::vector<double>(8, 0.0));
  EXPECT_EQ(plug.BlockSize(), 8);
  // Unconnected channels follow their scratch when it moves.
  EXPECT_EQ(plug.OutputSlot(1), plug.OutputScratch(1).data());
}

TEST(PluginCore, DefaultProcessBlockCopiesAndZeroFills) {
  TestPlugin plug(0, "1-2", 0);
  std::vector<double> in = {1, 2, 3};
  std::vector<double> out0(3, 9.0), out1(3, 9.0);
  double* ins[] = {in.data()};
  double* outs[] = {out0.data(), out1.data()};
  // The qualified name skips TestPlugin's override, so the base's own block is tested and no count
  // or replacement hook interferes. The arrays are passed directly, so neither a block size nor
  // attaching is needed.
  plug.IPluginCore::ProcessBlock(ins, outs, 3);
  EXPECT_EQ(out0, in);
  EXPECT_EQ(out1, std::vector<double>(3, 0.0));

  std::vector<float> fin = {0.5f, -1.f};
  std::vector<float> f0(2, 9.f), f1(2, 9.f);
  float* fins[] = {fin.data()};
  float* fouts[] = {f0.data(), f1.data()};
  // TestPlugin does not override the single-precision block, so this plain call already reaches
  // the base.
  plug.ProcessBlockSingle(fins, fouts, 2);
  EXPECT_EQ(f0, fin);
  EXPECT_EQ(f1, std::vector<float>(2, 0.f));
}

}  // namespace
