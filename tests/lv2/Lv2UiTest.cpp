// The LV2 UI in a real X window, as an LV2 host embeds it: the UI binary
// loaded through our lilv host, instantiated in a child of a top-level host
// window (ui:parent), driven only by its idle interface. The pixels are read
// back from the server and compared with the render computed from the
// plug-in's own pictures; pointer input through XTest must reach
// write_function and ui:touch, port_event must move the knobs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugin/ExpanderParams.h"
#include "tests/editor/KitRender.h"
#include "tests/editor/ReferenceImage.h"
#include "tests/lv2/Lv2UiFixture.h"
#include "tools/host/X11HostWindow.h"

namespace {

using namespace EditorImage;

constexpr const char* kUri = "https://pemberlix.example/lv2/OruExpander";

double NormalizedOf(int index, double plain) {
  const OruParams::ParamDef& d = OruParams::kParamDefs[index];
  return std::pow((plain - d.minValue) / (d.maxValue - d.minValue), 1.0 / d.curveExponent);
}
double PlainOf(int index, double normalized) {
  const OruParams::ParamDef& d = OruParams::kParamDefs[index];
  return d.minValue + std::pow(normalized, d.curveExponent) * (d.maxValue - d.minValue);
}

class Lv2UiTest : public OruLv2Test::Lv2UiFixture {
protected:
  static void SetUpTestSuite() { OpenHost(460, 220); }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadPlugin(ORU_LV2_BUNDLE, kUri, 440, 160));
    ASSERT_TRUE(reference.Load(nullptr)) << "the plug-in's pictures";
    for (int i = 0; i < kKnobs; ++i)
      defaults.push_back(NormalizedOf(i, OruParams::kParamDefs[i].defaultValue));
  }

  ReferenceRender reference;
  std::vector<double> defaults;
};

TEST_F(Lv2UiTest, OpensInTheParentAtTheEditorSizeShowingTheDefaults) {
  ui = Open();
  ASSERT_TRUE(ui);
  ExpectPlacedAtSize(kWidth, kHeight);
  EXPECT_TRUE(ShowsOnceRepainted(reference.Render(defaults)));
  WriteHostScreenshot(ORU_SCREENSHOT_PATH);
}

TEST_F(Lv2UiTest, DragAndWheelReachWriteFunctionAndTouch) {
  ui = Open();
  ASSERT_TRUE(ui);
  Run();
  // Attack: 30 pixels up, one 172nd of the travel each.
  DragUp(KnobCentreX(0), KnobCentreY(), 30);
  ASSERT_EQ(ui->writes.size(), 1u);
  EXPECT_EQ(ui->writes[0].port, 0u);
  const double dragged = defaults[0] + 30 / 172.0;
  EXPECT_FLOAT_EQ(ui->writes[0].value, static_cast<float>(PlainOf(0, dragged)));
  ASSERT_EQ(ui->touches.size(), 2u);
  EXPECT_EQ(ui->touches[0].port, 0u);
  EXPECT_TRUE(ui->touches[0].grabbed);
  EXPECT_EQ(ui->touches[1].port, 0u);
  EXPECT_FALSE(ui->touches[1].grabbed);

  // Slope: one wheel notch up, a hundredth of the travel; the gesture ends once the notches stop.
  ui->writes.clear();
  ui->touches.clear();
  Wheel(KnobCentreX(3), KnobCentreY(), 4);
  ASSERT_EQ(ui->writes.size(), 1u);
  EXPECT_EQ(ui->writes[0].port, 3u);
  EXPECT_FLOAT_EQ(ui->writes[0].value, static_cast<float>(PlainOf(3, defaults[3] + 0.01)));
  ASSERT_EQ(ui->touches.size(), 2u);
  EXPECT_TRUE(ui->touches[0].grabbed && !ui->touches[1].grabbed);
  EXPECT_EQ(ui->touches[1].port, 3u);

  std::vector<double> values = defaults;
  values[0] = dragged;
  values[3] = defaults[3] + 0.01;
  EXPECT_TRUE(ShowsOnceRepainted(reference.Render(values)));
}

TEST_F(Lv2UiTest, PortEventMovesTheKnobOnScreen) {
  ui = Open();
  ASSERT_TRUE(ui);
  Run();
  ui->PortEvent(2, -30.0f);
  ui->PortEvent(4, -1.0f);
  ui->PortEvent(7, 0.5f);  // the audio output: nothing to show
  std::vector<double> values = defaults;
  values[2] = NormalizedOf(2, -30.0);
  values[4] = NormalizedOf(4, -1.0);
  EXPECT_TRUE(ShowsOnceRepainted(reference.Render(values)));
  EXPECT_TRUE(ui->writes.empty());
}

// Without ui:touch the edits still arrive; closing and reopening leaves one window.
TEST_F(Lv2UiTest, ReopenedWithoutTouchKeepsOneWindow) {
  ASSERT_NO_FATAL_FAILURE(ReopenWithoutTouch());
  Wheel(KnobCentreX(1), KnobCentreY(), 5);
  ASSERT_EQ(ui->writes.size(), 1u);
  EXPECT_EQ(ui->writes[0].port, 1u);
  EXPECT_FLOAT_EQ(ui->writes[0].value, static_cast<float>(PlainOf(1, defaults[1] - 0.01)));
  EXPECT_TRUE(ui->touches.empty());
}

TEST_F(Lv2UiTest, TheHostsScaleFactorOptionSizesTheUiAndItsPictureIsTheKitsAtThatScale) {
  std::string error;
  std::unique_ptr<Host::X11HostWindow> large(Host::X11HostWindow::Open(40, 40, 780, 240, &error));
  ASSERT_TRUE(large) << error;
  host->Destroy(container);
  container = large->CreateChild(0, 0, 760, 220);
  ui = Open(true, 2.0f);
  ASSERT_TRUE(ui);
  EXPECT_EQ(ui->RequestedWidth(), 2 * kWidth);
  EXPECT_EQ(ui->RequestedHeight(), 2 * kHeight);
  Run();
  EXPECT_EQ(host->GeometryOf(ui->Widget()).width, 2 * kWidth);
  EXPECT_TRUE(ShowsOnceRepainted(KitRender(defaults, 2.0)));
  ui.reset();
  large->Destroy(container);
  container = 0;
}

}  // namespace
