// The LV2 UI in a real X window, as an LV2 host embeds it: the UI binary
// loaded through our lilv host, instantiated in a child of a top-level host
// window (ui:parent), driven only by its idle interface. The pixels are read
// back from the server and compared with the render computed from the
// plug-in's own pictures; pointer input through XTest must reach
// write_function and ui:touch, port_event must move the knobs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugin/ExpanderParams.h"
#include "tests/editor/KitRender.h"
#include "tests/editor/ReferenceImage.h"
#include "tools/host/Lv2Host.h"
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

class Lv2UiTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::string error;
    host = Host::X11HostWindow::Open(40, 40, 460, 220, &error).release();
    if (!host) suiteError = error;
  }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(host, nullptr) << suiteError;
    std::string error;
    plugin = Host::Lv2Plugin::Load(ORU_LV2_BUNDLE, kUri, 48000.0, 512, &error);
    ASSERT_TRUE(plugin) << error;
    ASSERT_TRUE(reference.Load(nullptr)) << "the plug-in's pictures";
    container = host->CreateChild(0, 0, 440, 160);
    for (int i = 0; i < kKnobs; ++i)
      defaults.push_back(NormalizedOf(i, OruParams::kParamDefs[i].defaultValue));
  }

  void TearDown() override {
    ui.reset();
    plugin.reset();
    if (host && container) host->Destroy(container);
  }

  std::unique_ptr<Host::Lv2Ui> Open(bool offerTouch = true, float scaleFactor = 0.0f) {
    std::string error;
    auto opened = Host::Lv2Ui::Open(*plugin, container, offerTouch, &error, scaleFactor);
    EXPECT_TRUE(opened) << error;
    return opened;
  }

  // The host's idle calls for a while, as a host's GUI loop makes them.
  void Run(int milliseconds = 200) {
    host->Sync();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      EXPECT_EQ(ui->Idle(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The pointer leaves the UI first, so the picture comes to rest (a knob's
  // read-out goes after 1 s).
  ::testing::AssertionResult ShowsOnceRepainted(const Pixels& want) {
    host->PointerTo(ui->Widget(), kWidth + 20, kHeight + 20);
    auto read = [&] {
      Pixels p;
      p.rgb = host->Pixels(ui->Widget(), kWidth, kHeight);
      if (!p.rgb.empty()) {
        p.width = kWidth;
        p.height = kHeight;
      }
      return p;
    };
    ::testing::AssertionResult same = SameImage(read(), want);
    for (int i = 0; i < 125 && !same; ++i) {
      Run(40);
      same = SameImage(read(), want);
    }
    return same;
  }

  static Host::X11HostWindow* host;
  static std::string suiteError;
  std::unique_ptr<Host::Lv2Plugin> plugin;
  std::unique_ptr<Host::Lv2Ui> ui;
  ReferenceRender reference;
  std::vector<double> defaults;
  uint32_t container = 0;
};

Host::X11HostWindow* Lv2UiTest::host = nullptr;
std::string Lv2UiTest::suiteError;

TEST_F(Lv2UiTest, OpensInTheParentAtTheEditorSizeShowingTheDefaults) {
  ui = Open();
  ASSERT_TRUE(ui);
  EXPECT_EQ(host->Children(container), std::vector<uint32_t>{ui->Widget()});
  EXPECT_EQ(ui->RequestedWidth(), kWidth);
  EXPECT_EQ(ui->RequestedHeight(), kHeight);
  Run();
  const Host::X11HostWindow::Geometry g = host->GeometryOf(ui->Widget());
  EXPECT_TRUE(g.mapped);
  EXPECT_EQ(g.width, kWidth);
  EXPECT_EQ(g.height, kHeight);
  EXPECT_TRUE(ShowsOnceRepainted(reference.Render(defaults)));

  // The UI in its host window, for people to look at.
  Pixels shot;
  shot.rgb = host->Pixels(host->Window(), 460, 220);
  shot.width = 460;
  shot.height = 220;
  ASSERT_EQ(shot.rgb.size(), 460u * 220u);
  EXPECT_TRUE(WritePng(shot, ORU_SCREENSHOT_PATH));
}

TEST_F(Lv2UiTest, DragAndWheelReachWriteFunctionAndTouch) {
  ui = Open();
  ASSERT_TRUE(ui);
  Run();
  // Attack: 30 pixels up, one 172nd of the travel each.
  const int ax = KnobCentreX(0), ay = KnobCentreY();
  host->PointerTo(ui->Widget(), ax, ay);
  host->Button(1, true);
  Run(20);
  host->PointerTo(ui->Widget(), ax, ay - 30);
  Run(20);
  host->Button(1, false);
  Run(20);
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
  host->PointerTo(ui->Widget(), KnobCentreX(3), KnobCentreY());
  host->Click(4);
  Run();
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
  ui = Open();
  ASSERT_TRUE(ui);
  Run(50);
  ui.reset();
  host->Sync();
  EXPECT_TRUE(host->Children(container).empty());
  ui = Open(false);
  ASSERT_TRUE(ui);
  EXPECT_EQ(host->Children(container), std::vector<uint32_t>{ui->Widget()});
  Run();
  host->PointerTo(ui->Widget(), KnobCentreX(1), KnobCentreY());
  host->Click(5);
  Run();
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
  const Pixels want = KitRender(defaults, 2.0);
  auto read = [&] {
    Pixels p;
    p.rgb = host->Pixels(ui->Widget(), want.width, want.height);
    p.width = p.rgb.empty() ? 0 : want.width;
    p.height = p.rgb.empty() ? 0 : want.height;
    return p;
  };
  host->PointerTo(ui->Widget(), want.width + 10, want.height + 10);
  ::testing::AssertionResult same = SameImage(read(), want);
  for (int i = 0; i < 125 && !same; ++i) {
    Run(40);
    same = SameImage(read(), want);
  }
  EXPECT_TRUE(same);
  ui.reset();
  large->Destroy(container);
  container = 0;
}

}  // namespace
