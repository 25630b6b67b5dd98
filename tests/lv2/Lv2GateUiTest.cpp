// OruGate's LV2 UI in a real X window, as an LV2 host embeds it (both the
// mono and the stereo plug-in's): the UI binary loaded through our lilv host
// into a child of a top-level host window, driven only by its idle
// interface. The pixels read back from the server must equal the editor's
// headless render at the same values; pointer input must reach
// write_function and ui:touch, port_event must move a knob, and the meters
// must move once the DSP instance's output ports reach the UI.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "editor/IEditor.h"
#include "editor/IFilmstripKnob.h"
#include "editor/IGainReductionMeter.h"
#include "editor/ILevelMeter.h"
#include "editor/ILightControl.h"
#include "editor/bitmap/SysBitmap.h"
#include "gate/GateEditor.h"
#include "gate/GateParams.h"
#include "gate/OruGate.h"
#include "tests/editor/ReferenceImage.h"
#include "tests/lv2/Lv2UiFixture.h"

namespace {

namespace P = OruGateParams;
using EditorImage::Pixels;
using EditorImage::SameImage;

constexpr int kWidth = GateEditor::kWidth, kHeight = GateEditor::kHeight;
constexpr int kKnobGearing = 4;  // the layout's: a drag over four knob heights is the whole travel

struct Variant {
  const char* uri;
  const char* screenshot;
};
const Variant kVariants[] = {
    {"https://pemberlix.example/lv2/OruGate-mono", "lv2-gate-mono-ui-in-host.png"},
    {"https://pemberlix.example/lv2/OruGate-stereo", "lv2-gate-stereo-ui-in-host.png"}};

// The editor of a plug-in object of this program, headless: the layout, the
// control places and the render the window must show.
struct Headless {
  OruGate gate;
  IEditor* editor = IEditor::Of(gate);

  // At these plain values (the defaults where none is given), meters at rest.
  Pixels Render(const std::vector<std::pair<int, double>>& plain = {}) {
    for (int i = 0; i < P::kCount; ++i) gate.ParamAt(i)->SetClamped(P::kParamDefs[i].defaultValue);
    for (const auto& [index, value] : plain) gate.ParamAt(index)->SetClamped(value);
    gate.RefreshEditorValues();
    editor->PaintArea(Rect(0, 0, kWidth, kHeight));
    Pixels p;
    p.width = kWidth;
    p.height = kHeight;
    const SysBitmap* drawn = editor->DrawBitmap();
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* s = drawn->PixelAt(x, y);
        p.rgb.push_back(static_cast<uint32_t>(s[2]) << 16 | static_cast<uint32_t>(s[1]) << 8 | s[0]);
      }
    return p;
  }
  // The first control of this class, for parameter `index` when one is given.
  template <class T>
  Rect RectOf(int index = -1) const {
    for (int i = 0; i < editor->ControlCount(); ++i)
      if (const IControl* c = editor->ControlAt(i);
          dynamic_cast<const T*>(c) && (index < 0 || c->ParamIndex() == index))
        return c->GetRect();
    ADD_FAILURE() << "no such control";
    return Rect();
  }
  // The plain value a parameter takes at a control position.
  double PlainAt(int index, double normalized) {
    IPluginParameter* p = gate.ParamAt(index);
    p->SetFromNormalized(normalized);
    return p->Value();
  }
  double DefaultPosition(int index) const {
    return gate.ParamAt(index)->ToNormalized(P::kParamDefs[index].defaultValue);
  }
};

int CentreX(const Rect& r) { return (r.left + r.right) / 2; }
int CentreY(const Rect& r) { return (r.top + r.bottom) / 2; }

class Lv2GateUiTest : public OruLv2Test::Lv2UiFixture, public ::testing::WithParamInterface<int> {
protected:
  static void SetUpTestSuite() { OpenHost(660, 280); }

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LoadPlugin(ORU_GATE_LV2_BUNDLE, Current().uri, 640, 260)); }

  const Variant& Current() const { return kVariants[GetParam()]; }

  Headless headless;
};

TEST_P(Lv2GateUiTest, OpensInTheParentAtTheEditorSizeShowingTheDefaults) {
  ui = Open();
  ASSERT_TRUE(ui);
  ExpectPlacedAtSize(kWidth, kHeight);
  EXPECT_TRUE(ShowsOnceRepainted(headless.Render()));
  WriteHostScreenshot(std::string(ORU_SCREENSHOT_DIR) + "/" + Current().screenshot);
}

TEST_P(Lv2GateUiTest, DragAndWheelReachWriteFunctionAndTouch) {
  ui = Open();
  ASSERT_TRUE(ui);
  Run();
  // Threshold: 30 pixels up.
  const Rect threshold = headless.RectOf<IFilmstripKnob>(P::kThreshold);
  DragUp(CentreX(threshold), CentreY(threshold), 30);
  const double dragged = headless.DefaultPosition(P::kThreshold) + 30.0 / (threshold.Height() * kKnobGearing);
  const double draggedPlain = headless.PlainAt(P::kThreshold, dragged);
  ASSERT_EQ(ui->writes.size(), 1u);
  EXPECT_EQ(ui->writes[0].port, static_cast<uint32_t>(P::kThreshold));
  EXPECT_FLOAT_EQ(ui->writes[0].value, static_cast<float>(draggedPlain));
  ASSERT_EQ(ui->touches.size(), 2u);
  EXPECT_EQ(ui->touches[0].port, static_cast<uint32_t>(P::kThreshold));
  EXPECT_TRUE(ui->touches[0].grabbed);
  EXPECT_FALSE(ui->touches[1].grabbed);

  // Release: one wheel notch up, a hundredth of the travel; the gesture ends once the notches stop.
  ui->writes.clear();
  ui->touches.clear();
  const Rect release = headless.RectOf<IFilmstripKnob>(P::kRelease);
  Wheel(CentreX(release), CentreY(release), 4);
  const double wheeledPlain = headless.PlainAt(P::kRelease, headless.DefaultPosition(P::kRelease) + 0.01);
  ASSERT_EQ(ui->writes.size(), 1u);
  EXPECT_EQ(ui->writes[0].port, static_cast<uint32_t>(P::kRelease));
  EXPECT_FLOAT_EQ(ui->writes[0].value, static_cast<float>(wheeledPlain));
  ASSERT_EQ(ui->touches.size(), 2u);
  EXPECT_TRUE(ui->touches[0].grabbed && !ui->touches[1].grabbed);
  EXPECT_EQ(ui->touches[1].port, static_cast<uint32_t>(P::kRelease));

  // The threshold marks on the level meter follow the knob without the host's echo.
  EXPECT_TRUE(
      ShowsOnceRepainted(headless.Render({{P::kThreshold, draggedPlain}, {P::kRelease, wheeledPlain}})));
}

TEST_P(Lv2GateUiTest, PortEventMovesTheKnobOnScreen) {
  ui = Open();
  ASSERT_TRUE(ui);
  Run();
  ui->PortEvent(P::kThreshold, -20.0f);
  ui->PortEvent(P::kMode, 1.0f);
  ui->PortEvent(P::kCount + 1, 0.5f);  // the audio input: nothing to show
  EXPECT_TRUE(ShowsOnceRepainted(headless.Render({{P::kThreshold, -20.0}, {P::kMode, 1.0}})));
  EXPECT_TRUE(ui->writes.empty());
}

// A loud block through the DSP instance, its output ports handed to the UI
// as a host does: the level meter, the gain-reduction meter and the light
// change on screen, and nothing else does.
TEST_P(Lv2GateUiTest, MetersMoveAfterALoudBlock) {
  ui = Open();
  ASSERT_TRUE(ui);
  Run();
  const Pixels rest = headless.Render();
  ASSERT_TRUE(ShowsOnceRepainted(rest));

  std::vector<float> loud(4800), out(4800);
  for (size_t k = 0; k < loud.size(); ++k)
    loud[k] = static_cast<float>(0.7 * std::sin(2.0 * M_PI * k / 48.0));
  for (const char* in : {"in", "in_l", "in_r"})
    if (plugin->PortIndex(in) >= 0) plugin->ConnectAudio(in, loud.data());
  for (const char* o : {"out", "out_l", "out_r"})
    if (plugin->PortIndex(o) >= 0) plugin->ConnectAudio(o, out.data());
  for (const char* s : {"sidechain", "sidechain_l", "sidechain_r"})
    if (plugin->PortIndex(s) >= 0) plugin->ConnectAudio(s, nullptr);
  plugin->Activate();
  // The first block opens from the closed gain: a deep reduction, a loud key, the light on.
  plugin->Run(4800);
  EXPECT_EQ(plugin->Control("gate_open"), 1.0f);
  EXPECT_LT(plugin->Control("gain_reduction"), -40.0f);
  EXPECT_NEAR(plugin->Control("key_level"), -3.1f, 0.1f);
  for (const char* meter : {"gain_reduction", "key_level", "gate_open"})
    ui->PortEvent(static_cast<uint32_t>(plugin->PortIndex(meter)), plugin->Control(meter));

  const Rect level = headless.RectOf<ILevelMeter>(), gain = headless.RectOf<IGainReductionMeter>(),
             light = headless.RectOf<ILightControl>();
  auto inside = [](const Rect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  int changed[3] = {0, 0, 0}, elsewhere = 0;
  for (int i = 0; i < 25 && (changed[0] == 0 || changed[1] == 0 || changed[2] == 0); ++i) {
    Run(40);
    const Pixels now = Screen(kWidth, kHeight);
    ASSERT_EQ(now.rgb.size(), rest.rgb.size());
    changed[0] = changed[1] = changed[2] = elsewhere = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const size_t at = static_cast<size_t>(y * kWidth + x);
        if (now.rgb[at] == rest.rgb[at]) continue;
        if (inside(level, x, y))
          ++changed[0];
        else if (inside(gain, x, y))
          ++changed[1];
        else if (inside(light, x, y))
          ++changed[2];
        else
          ++elsewhere;
      }
  }
  EXPECT_GT(changed[0], 0) << "the key level meter";
  EXPECT_GT(changed[1], 0) << "the gain-reduction meter";
  EXPECT_GT(changed[2], 0) << "the open light";
  EXPECT_EQ(elsewhere, 0);
  plugin->Deactivate();
  Pixels shot = Screen(kWidth, kHeight);
  EXPECT_TRUE(
      EditorImage::WritePng(shot, std::string(ORU_SCREENSHOT_DIR) + "/meters-" + Current().screenshot));
}

// Without ui:touch the edits still arrive; closing and reopening leaves one window.
TEST_P(Lv2GateUiTest, ReopenedWithoutTouchKeepsOneWindow) {
  ASSERT_NO_FATAL_FAILURE(ReopenWithoutTouch());
  const Rect mix = headless.RectOf<IFilmstripKnob>(P::kMix);
  Wheel(CentreX(mix), CentreY(mix), 5);
  ASSERT_EQ(ui->writes.size(), 1u);
  EXPECT_EQ(ui->writes[0].port, static_cast<uint32_t>(P::kMix));
  EXPECT_FLOAT_EQ(ui->writes[0].value,
                  static_cast<float>(headless.PlainAt(P::kMix, headless.DefaultPosition(P::kMix) - 0.01)));
  EXPECT_TRUE(ui->touches.empty());
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, Lv2GateUiTest, ::testing::Range(0, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == 0 ? "mono" : "stereo";
                         });

}  // namespace
