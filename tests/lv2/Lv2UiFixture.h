// Shared by the LV2 UI suites: one top-level host window per suite, a child of
// it as the UI's parent (ui:parent), the UI opened into it and driven only by
// its idle interface, as an LV2 host embeds it; the host's input, and the
// pixels read back from the server compared with a render.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/ReferenceImage.h"
#include "tools/host/Lv2Host.h"
#include "tools/host/X11HostWindow.h"

namespace OruLv2Test {

class Lv2UiFixture : public ::testing::Test {
protected:
  // From a suite's SetUpTestSuite: the host window, at this size on the screen.
  static void OpenHost(int width, int height) {
    std::string error;
    host = Host::X11HostWindow::Open(40, 40, width, height, &error).release();
    if (!host) suiteError = error;
    hostWidth = width;
    hostHeight = height;
  }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  // From a test's SetUp: the plug-in whose UI is tested, and the UI's parent.
  void LoadPlugin(const char* bundle, const char* uri, int containerWidth, int containerHeight) {
    ASSERT_NE(host, nullptr) << suiteError;
    std::string error;
    plugin = Host::Lv2Plugin::Load(bundle, uri, 48000.0, 512, &error);
    ASSERT_TRUE(plugin) << error;
    container = host->CreateChild(0, 0, containerWidth, containerHeight);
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

  // The UI's top-left width × height pixels as the server holds them.
  EditorImage::Pixels Screen(int width, int height) {
    EditorImage::Pixels p;
    p.rgb = host->Pixels(ui->Widget(), width, height);
    if (!p.rgb.empty()) {
      p.width = width;
      p.height = height;
    }
    return p;
  }

  // Bounded: five seconds of repaints at most. The pointer leaves the UI
  // first, so the picture comes to rest (a knob's read-out goes after 1 s).
  ::testing::AssertionResult ShowsOnceRepainted(const EditorImage::Pixels& want) {
    if (want.rgb.empty()) return ::testing::AssertionFailure() << "no render to compare with";
    host->PointerTo(ui->Widget(), want.width + 20, want.height + 20);
    ::testing::AssertionResult same = EditorImage::SameImage(Screen(want.width, want.height), want);
    for (int i = 0; i < 125 && !same; ++i) {
      Run(40);
      same = EditorImage::SameImage(Screen(want.width, want.height), want);
    }
    return same;
  }

  // The open UI is the parent's one child, asks for this size and has it once shown.
  void ExpectPlacedAtSize(int width, int height) {
    EXPECT_EQ(host->Children(container), std::vector<uint32_t>{ui->Widget()});
    EXPECT_EQ(ui->RequestedWidth(), width);
    EXPECT_EQ(ui->RequestedHeight(), height);
    Run();
    const Host::X11HostWindow::Geometry g = host->GeometryOf(ui->Widget());
    EXPECT_TRUE(g.mapped);
    EXPECT_EQ(g.width, width);
    EXPECT_EQ(g.height, height);
  }

  // The UI in its host window, for people to look at.
  void WriteHostScreenshot(const std::string& path) {
    EditorImage::Pixels shot;
    shot.rgb = host->Pixels(host->Window(), hostWidth, hostHeight);
    shot.width = hostWidth;
    shot.height = hostHeight;
    ASSERT_EQ(shot.rgb.size(), static_cast<size_t>(hostWidth) * static_cast<size_t>(hostHeight));
    EXPECT_TRUE(EditorImage::WritePng(shot, path));
  }

  // Closed, the UI leaves no window; opened again without ui:touch, one.
  void ReopenWithoutTouch() {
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
  }

  // A drag with the left button from (x, y), `pixels` upwards.
  void DragUp(int x, int y, int pixels) {
    host->PointerTo(ui->Widget(), x, y);
    host->Button(1, true);
    Run(20);
    host->PointerTo(ui->Widget(), x, y - pixels);
    Run(20);
    host->Button(1, false);
    Run(20);
  }

  // A wheel notch at (x, y): button 4 up, 5 down.
  void Wheel(int x, int y, int button) {
    host->PointerTo(ui->Widget(), x, y);
    host->Click(button);
    Run();
  }

  static inline Host::X11HostWindow* host = nullptr;
  static inline std::string suiteError;
  static inline int hostWidth = 0, hostHeight = 0;
  std::unique_ptr<Host::Lv2Plugin> plugin;
  std::unique_ptr<Host::Lv2Ui> ui;
  uint32_t container = 0;
};

}  // namespace OruLv2Test
