// Each product module's editor in a real window under Wine, as a host shows
// it: the module loaded through our test host, its view attached to a child of
// a top-level host window with platform type "HWND", messages pumped. The
// window's pixels are read back from the screen and compared with a render
// made here from the module's own pictures; mouse input sent as window
// messages must reach the host's component handler as edit gestures. The
// cases run for every product (ModuleEditorProducts.h); OruGate's switches
// and meters have cases of their own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/ISwitchControl.h"
#include "tests/editor/ModuleEditorFixture.h"
#include "tests/editor/ModuleEditorProducts.h"
#include "tests/editor/KitRender.h"
#include "tests/windows/editor/WindowTestSupport.h"
#include "tools/host/Host.h"

namespace {

using Host::HandlerCall;
using namespace Vst3;

using namespace EditorImage;

std::string WinePath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

int topKeyDowns = 0;

LRESULT CALLBACK HostWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN) ++topKeyDowns;
  return DefWindowProcW(h, m, w, l);
}

using WindowTest::Pump;

// A few ticks of the 40 ms timer.
void PumpTicks() { Pump(200); }

// A screen rectangle, copied through a 32-bit DIB section.
Pixels ReadScreen(int x, int y, int w, int h) {
  Pixels out;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib) return out;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, w, h, screen, x, y, SRCCOPY);
  GdiFlush();
  out.width = w;
  out.height = h;
  const auto* p = static_cast<const uint32_t*>(bits);
  out.rgb.assign(p, p + static_cast<size_t>(w) * static_cast<size_t>(h));
  for (auto& v : out.rgb) v &= 0xFFFFFFu;
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  DeleteObject(dib);
  return out;
}

Pixels ReadWindow(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return ReadScreen(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Pumps messages until the window shows the image, for at most five seconds,
// so a slow machine only waits longer; answers the last comparison. The
// pointer stays where it is (over the editor: a knob's read-out may show).
::testing::AssertionResult ShowsWhileHovered(HWND hwnd, const Pixels& want) {
  const DWORD start = GetTickCount();
  ::testing::AssertionResult same = SameImage(ReadWindow(hwnd), want);
  while (!same && GetTickCount() - start < 5000) {
    Pump(40);
    same = SameImage(ReadWindow(hwnd), want);
  }
  return same;
}

// As ShowsWhileHovered, once the pointer has left the editor, so the picture
// comes to rest (a knob's read-out goes after 1 s).
::testing::AssertionResult ShowsOnceRepainted(HWND hwnd, const Pixels& want) {
  SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
  return ShowsWhileHovered(hwnd, want);
}

std::vector<HWND> EditorWindowsOf(HWND parent) {
  std::vector<HWND> found;
  for (HWND w = FindWindowExW(parent, nullptr, L"PluginEditorWndClass", nullptr); w;
       w = FindWindowExW(parent, w, L"PluginEditorWndClass", nullptr)) {
    found.push_back(w);
  }
  return found;
}

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

class ModuleEditor : public ::testing::TestWithParam<Product> {
protected:
  static void SetUpTestSuite() {
    // Each test embeds the editor in a fresh child, as hosts do.
    if (!frame)
      frame = WindowTest::OpenSuiteFrame(L"OruTestHostWindow", HostWindowProc, GRAY_BRUSH, L"Test host", 40,
                                         40, 660, 300);
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenPlugin(GetParam(), WinePath(GetParam().modulePath), module, plugin));

    HMODULE handle = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCWSTR>(module->Symbol("GetPluginFactory")), &handle));
    ASSERT_TRUE(reference.Load(GetParam(), handle)) << "the module's pictures";

    ASSERT_NE(frame, nullptr);
    top = CreateWindowExW(0, L"OruTestHostWindow", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 640, 260, frame,
                          nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(top, nullptr);
    view = plugin->CreateView();
    ASSERT_TRUE(view);
    topKeyDowns = 0;
  }

  void TearDown() override {
    ClosePlugin(view, plugin, module);
    if (top) DestroyWindow(top);
    Pump(10);
  }

  HWND Attach() {
    EXPECT_EQ(view->attached(top, kPlatformTypeHWND), kResultTrue);
    std::vector<HWND> windows = EditorWindowsOf(top);
    EXPECT_EQ(windows.size(), 1u);
    return windows.empty() ? nullptr : windows[0];
  }

  // Every parameter's value, by ID.
  std::vector<double> KnobValues() const { return EditorImage::KnobValues(*plugin, GetParam()); }
  // The knob of role k (ModuleEditorProducts.h): its parameter and its centre.
  static ParamID Id(int k) { return GetParam().knobs[k].id; }
  static POINT KnobCentre(int k) { return POINT{GetParam().knobs[k].x, GetParam().knobs[k].y}; }
  static int W() { return GetParam().width; }
  static int H() { return GetParam().height; }

  void Automate(ParamID id, double value) {
    ASSERT_NO_FATAL_FAILURE(EditorImage::Automate(*plugin, id, value));
  }

  const std::vector<HandlerCall>& Calls() { return plugin->Handler().Calls(); }

  std::unique_ptr<Host::Module> module;
  std::unique_ptr<Host::Plugin> plugin;
  Host::Ref<IPluginView> view;
  ProductReference reference;
  static HWND frame;
  HWND top = nullptr;  // the host's container for the view
};

HWND ModuleEditor::frame = nullptr;

TEST_P(ModuleEditor, ViewOpensOneChildWindowAtTheOriginAndKeepsItOnASecondAttach) {
  EXPECT_FALSE(plugin->CreateView("Editor"));  // the name is compared exactly
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultTrue);
  EXPECT_EQ(size.left, 0);
  EXPECT_EQ(size.top, 0);
  EXPECT_EQ(size.right, W());
  EXPECT_EQ(size.bottom, H());

  HWND first = Attach();
  ASSERT_NE(first, nullptr);
  RECT r;
  GetWindowRect(first, &r);
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, W());
  EXPECT_EQ(r.bottom - r.top, H());
  ASSERT_EQ(view->getSize(&size), kResultTrue);
  EXPECT_EQ(size.right, W());
  EXPECT_EQ(size.bottom, H());

  // The host moved it; attaching again keeps one window, in that place.
  SetWindowPos(first, nullptr, 12, 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  HWND second = Attach();
  ASSERT_NE(second, nullptr);
  GetWindowRect(second, &r);
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 8);
  EXPECT_EQ(r.right - r.left, W());

  EXPECT_EQ(view->removed(), kResultTrue);
  EXPECT_TRUE(EditorWindowsOf(top).empty());
  // Another platform type is refused and opens nothing.
  EXPECT_EQ(view->attached(top, kPlatformTypeNSView), kResultFalse);
  EXPECT_TRUE(EditorWindowsOf(top).empty());
  EXPECT_EQ(view->removed(), kResultTrue);
}

TEST_P(ModuleEditor, HostMenuGoesToTheFirstLivingView) {
  // A second view, shown; the first one (the fixture's) is never attached.
  Host::Ref<IPluginView> shown = plugin->CreateView();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->attached(top, kPlatformTypeHWND), kResultTrue);
  std::vector<HWND> windows = EditorWindowsOf(top);
  ASSERT_EQ(windows.size(), 1u);
  const POINT t = KnobCentre(2);
  SendMessageW(windows[0], WM_RBUTTONDOWN, MK_RBUTTON, At(t.x, t.y));
  SendMessageW(windows[0], WM_RBUTTONUP, 0, At(t.x, t.y));
  EXPECT_EQ(plugin->Handler().LastMenuView(), view.get());

  // Releasing the first view takes it out of the plug-in's list.
  view.reset();
  SendMessageW(windows[0], WM_RBUTTONDOWN, MK_RBUTTON, At(t.x, t.y));
  SendMessageW(windows[0], WM_RBUTTONUP, 0, At(t.x, t.y));
  EXPECT_EQ(plugin->Handler().LastMenuView(), shown.get());
  EXPECT_EQ(shown->removed(), kResultTrue);
}

TEST_P(ModuleEditor, FirstTicksShowTheBackgroundAndTheKnobsAtTheirDefaults) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  const std::vector<double> values = KnobValues();
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(ProductReference::FrameOf(values[Id(k)]), GetParam().knobs[k].frame) << k;
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(values)));

  // The editor in its host window, for people to look at.
  RECT r;
  GetWindowRect(frame, &r);
  Pixels shot = ReadScreen(r.left, r.top, r.right - r.left, r.bottom - r.top);
  EXPECT_TRUE(WritePng(shot, WinePath(GetParam().screenshot)));
}

TEST_P(ModuleEditor, MouseGesturesBecomeHostEditsInOrderAndTheKnobsRepaint) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  std::vector<double> values = KnobValues();
  const std::vector<double> defaults = values;
  plugin->Handler().ClearCalls();

  // Attack: press, two steps up (5 and 30 pixels), one step that leaves the
  // window upwards, release outside.
  const POINT a = KnobCentre(0);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(a.x, a.y));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(a.x, a.y - 5));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(a.x + 3, a.y - 30));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(a.x, -40));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(a.x, -40));
  const double afterDrag = std::min(1.0, defaults[Id(0)] + (a.y + 40) / 172.0);
  ASSERT_EQ(Calls().size(), 5u);
  EXPECT_EQ(Calls()[0].kind, HandlerCall::kBeginEdit);
  EXPECT_EQ(Calls()[0].id, Id(0));
  const double steps[] = {defaults[Id(0)] + 5 / 172.0, defaults[Id(0)] + 30 / 172.0, afterDrag};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Calls()[1 + i].kind, HandlerCall::kPerformEdit);
    EXPECT_EQ(Calls()[1 + i].id, Id(0));
    EXPECT_NEAR(Calls()[1 + i].value, steps[i], 1e-9) << i;
  }
  EXPECT_EQ(Calls()[4].kind, HandlerCall::kEndEdit);
  EXPECT_EQ(Calls()[4].id, Id(0));
  values[Id(0)] = afterDrag;

  // Slope: one wheel notch, position given on the screen: a gesture of its
  // own, ended by a timer tick once the burst is over.
  plugin->Handler().ClearCalls();
  POINT s = KnobCentre(3);
  ClientToScreen(editor, &s);
  SendMessageW(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), At(s.x, s.y));
  PumpTicks();
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_EQ(Calls()[1].kind, HandlerCall::kPerformEdit);
  EXPECT_EQ(Calls()[1].id, Id(3));
  EXPECT_NEAR(Calls()[1].value, defaults[Id(3)] + 0.01, 1e-9);
  EXPECT_EQ(Host::GestureFault(Calls()), "");
  values[Id(3)] = defaults[Id(3)] + 0.01;

  // Release: a drag down, then a double click returns it to its default.
  const POINT r = KnobCentre(1);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(r.x, r.y));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(r.x, r.y + 20));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(r.x, r.y + 20));
  plugin->Handler().ClearCalls();
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(r.x, r.y));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(r.x, r.y));
  SendMessageW(editor, WM_LBUTTONDBLCLK, MK_LBUTTON, At(r.x, r.y));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(r.x, r.y));
  ASSERT_EQ(Calls().size(), 5u);
  const HandlerCall::Kind order[] = {HandlerCall::kBeginEdit, HandlerCall::kEndEdit, HandlerCall::kBeginEdit,
                                     HandlerCall::kPerformEdit, HandlerCall::kEndEdit};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Calls()[static_cast<size_t>(i)].kind, order[i]) << i;
    EXPECT_EQ(Calls()[static_cast<size_t>(i)].id, Id(1)) << i;
  }
  EXPECT_NEAR(Calls()[3].value, defaults[Id(1)], 1e-9);

  // Threshold, right button: the host's menu at the press, no edit begins.
  plugin->Handler().ClearCalls();
  const POINT t = KnobCentre(2);
  SendMessageW(editor, WM_RBUTTONDOWN, MK_RBUTTON, At(t.x, t.y));
  SendMessageW(editor, WM_RBUTTONUP, 0, At(t.x, t.y));
  ASSERT_EQ(Calls().size(), 2u);  // no gesture began, so none ends
  EXPECT_EQ(Calls()[0].kind, HandlerCall::kCreateContextMenu);
  EXPECT_EQ(Calls()[0].id, Id(2));
  EXPECT_EQ(Calls()[1].kind, HandlerCall::kMenuPopup);
  EXPECT_EQ(Calls()[1].x, t.x);
  EXPECT_EQ(Calls()[1].y, t.y);
  EXPECT_EQ(plugin->Handler().LastMenuView(), view.get());

  PumpTicks();
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(values)));
}

TEST_P(ModuleEditor, WheelBurstsShareAGestureAndClosingMidBurstEndsIt) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  auto wheel = [&](int knob, int notches) {
    POINT p = KnobCentre(knob);
    ClientToScreen(editor, &p);
    SendMessageW(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, notches * WHEEL_DELTA), At(p.x, p.y));
  };
  // A burst over Slope, then Softness takes over, then a press on Attack.
  wheel(3, 1);
  wheel(3, 1);
  wheel(3, -1);
  wheel(4, 1);
  const POINT a = KnobCentre(0);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(a.x, a.y));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(a.x, a.y));
  const HandlerCall::Kind B = HandlerCall::kBeginEdit, P = HandlerCall::kPerformEdit,
                          E = HandlerCall::kEndEdit;
  const std::vector<std::pair<HandlerCall::Kind, ParamID>> want = {
      {B, Id(3)}, {P, Id(3)}, {P, Id(3)}, {P, Id(3)}, {E, Id(3)},
      {B, Id(4)}, {P, Id(4)}, {E, Id(4)}, {B, Id(0)}, {E, Id(0)}};
  ASSERT_EQ(Calls().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Calls()[i].kind, want[i].first) << i;
    EXPECT_EQ(Calls()[i].id, want[i].second) << i;
  }

  // The view goes in the middle of a burst: the gesture still ends.
  plugin->Handler().ClearCalls();
  wheel(2, -1);
  wheel(2, -1);
  EXPECT_EQ(Host::GestureFault(Calls(), true), "");
  EXPECT_EQ(view->removed(), kResultTrue);
  ASSERT_EQ(Calls().size(), 4u);
  EXPECT_EQ(Host::GestureFault(Calls()), "");
}

TEST_P(ModuleEditor, AutomationMovesTheKnobsOnScreen) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  Automate(Id(2), 0.0);  // to its bottom
  Automate(Id(4), 0.5);
  PumpTicks();
  std::vector<double> values = KnobValues();
  EXPECT_EQ(ProductReference::FrameOf(values[Id(2)]), 1);
  EXPECT_EQ(ProductReference::FrameOf(values[Id(4)]), 22);
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(values)));
}

TEST_P(ModuleEditor, KeysTheEditorDoesNotTakeReachTheHostWindow) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  for (WPARAM key : {WPARAM('A'), WPARAM(VK_SPACE), WPARAM(VK_F5)}) {
    topKeyDowns = 0;
    SendMessageW(editor, WM_KEYDOWN, key, 1);
    EXPECT_EQ(topKeyDowns, 1) << key;
  }
}

TEST_P(ModuleEditor, RemovedDestroysTheWindowAndALaterAttachShowsCurrentValues) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  EXPECT_EQ(view->removed(), kResultTrue);
  EXPECT_FALSE(IsWindow(editor));
  Automate(Id(0), 1.0);  // while no window is open
  editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  std::vector<double> values = KnobValues();
  EXPECT_EQ(ProductReference::FrameOf(values[Id(0)]), 43);
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(values)));
}

TEST_P(ModuleEditor, ValuesTheHostSetsMoveTheKnobsAndAReopenedViewShowsThem) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  ASSERT_EQ(plugin->SetNormalized(Id(1), 0.95), kResultOk);
  EXPECT_EQ(ProductReference::FrameOf(KnobValues()[Id(1)]), 41);
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));

  EXPECT_EQ(view->removed(), kResultTrue);
  ASSERT_EQ(plugin->SetNormalized(Id(2), 0.1), kResultOk);
  editor = Attach();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));

  // Touching the knob goes on from the host's value.
  plugin->Handler().ClearCalls();
  const POINT r = KnobCentre(1);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(r.x, r.y));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(r.x, r.y - 2));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(r.x, r.y - 2));
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_NEAR(Calls()[1].value, 0.95 + 2 / 172.0, 1e-9);
}

TEST_P(ModuleEditor, ADragThatLosesItsReleaseEndsItsGestureAndTheNextDoesNotNest) {
  enum How { kRemoved, kClosed, kCaptureTaken };
  const std::pair<How, const char*> cases[] = {
      {kRemoved, "view removed"}, {kClosed, "window closed"}, {kCaptureTaken, "capture taken"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    HWND editor = Attach();
    ASSERT_NE(editor, nullptr);
    plugin->Handler().ClearCalls();
    const POINT s = KnobCentre(3);
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(s.x, s.y));
    SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(s.x, s.y - 10));
    ASSERT_EQ(Host::GestureFault(Calls(), true), "");
    ASSERT_EQ(Calls().front().kind, HandlerCall::kBeginEdit);
    if (c.first == kRemoved) {
      EXPECT_EQ(view->removed(), kResultTrue);
    } else if (c.first == kClosed) {
      SendMessageW(editor, WM_CLOSE, 0, 0);
      EXPECT_FALSE(IsWindow(editor));
      EXPECT_EQ(view->removed(), kResultTrue);
    } else {
      SetCapture(top);
      EXPECT_EQ(GetCapture(), top);
      ReleaseCapture();
    }
    EXPECT_EQ(Host::GestureFault(Calls()), "");
    // A move or release still coming from the lost drag changes nothing.
    const size_t ended = Calls().size();
    SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(s.x, s.y - 30));
    SendMessageW(editor, WM_LBUTTONUP, 0, At(s.x, s.y - 30));
    EXPECT_EQ(Calls().size(), ended);
    if (c.first != kCaptureTaken) editor = Attach();
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(s.x, s.y));
    SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(s.x, s.y - 5));
    SendMessageW(editor, WM_LBUTTONUP, 0, At(s.x, s.y - 5));
    EXPECT_EQ(Host::GestureFault(Calls()), "");
    EXPECT_EQ(Count(Calls(), HandlerCall::kBeginEdit), 2);
    EXPECT_EQ(view->removed(), kResultTrue);
  }
}

TEST_P(ModuleEditor, TheRightButtonEndsNoGestureAndDoesNotCutALeftDrag) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  // A right click, then a right double click: only the host's menu.
  plugin->Handler().ClearCalls();
  const POINT t = KnobCentre(2);
  SendMessageW(editor, WM_RBUTTONDOWN, MK_RBUTTON, At(t.x, t.y));
  SendMessageW(editor, WM_RBUTTONUP, 0, At(t.x, t.y));
  SendMessageW(editor, WM_RBUTTONDOWN, MK_RBUTTON, At(t.x, t.y));
  SendMessageW(editor, WM_RBUTTONUP, 0, At(t.x, t.y));
  SendMessageW(editor, WM_RBUTTONDBLCLK, MK_RBUTTON, At(t.x, t.y));
  SendMessageW(editor, WM_RBUTTONUP, 0, At(t.x, t.y));
  EXPECT_EQ(Count(Calls(), HandlerCall::kCreateContextMenu), 2);
  EXPECT_EQ(Count(Calls(), HandlerCall::kBeginEdit), 0);
  EXPECT_EQ(Count(Calls(), HandlerCall::kEndEdit), 0);

  // A right click in the middle of a left drag: the drag goes on.
  plugin->Handler().ClearCalls();
  const double attack = plugin->Normalized(Id(0));
  const POINT a = KnobCentre(0);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(a.x, a.y));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(a.x, a.y - 5));
  SendMessageW(editor, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, At(a.x, a.y - 5));
  SendMessageW(editor, WM_RBUTTONUP, MK_LBUTTON, At(a.x, a.y - 5));
  SendMessageW(editor, WM_RBUTTONDBLCLK, MK_LBUTTON | MK_RBUTTON, At(a.x, a.y - 5));
  SendMessageW(editor, WM_RBUTTONUP, MK_LBUTTON, At(a.x, a.y - 5));
  EXPECT_EQ(GetCapture(), editor);
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(a.x, a.y - 15));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(a.x, a.y - 15));
  EXPECT_EQ(Host::GestureFault(Calls()), "");
  EXPECT_EQ(Count(Calls(), HandlerCall::kBeginEdit), 1);
  EXPECT_EQ(Count(Calls(), HandlerCall::kPerformEdit), 2);
  EXPECT_EQ(Calls().back().kind, HandlerCall::kEndEdit);
  EXPECT_NEAR(plugin->Normalized(Id(0)), attack + 15 / 172.0, 1e-9);
}

TEST_P(ModuleEditor, FarAndSidewaysDragsSendEachValueOnce) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  plugin->Handler().ClearCalls();
  // Threshold starts at its top: up and further up change nothing; sideways neither.
  const POINT t = KnobCentre(2);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(t.x, t.y));
  for (int step = 1; step <= 4; ++step)
    SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(t.x, t.y - 20 * step));
  for (int step = 1; step <= 4; ++step)
    SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(t.x + 7 * step, t.y - 80));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(t.x + 28, t.y - 40));  // the first change
  for (int step = 1; step <= 3; ++step)
    SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(t.x + 28 - 9 * step, t.y - 40));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(t.x, t.y - 40));
  EXPECT_EQ(Host::GestureFault(Calls()), "");
  EXPECT_EQ(RepeatedEdit(Calls()), "");
  EXPECT_EQ(Count(Calls(), HandlerCall::kPerformEdit), 1);
}

TEST_P(ModuleEditor, StepKeysEditTheKnobClickedLastOneGestureEach) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  const POINT s = KnobCentre(3);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(s.x, s.y));
  SendMessageW(editor, WM_LBUTTONUP, 0, At(s.x, s.y));
  POINT off{5, 5};  // off the knobs: the keys still go to Slope
  ClientToScreen(editor, &off);
  SetCursorPos(off.x, off.y);
  const double start = plugin->Normalized(Id(3));
  const std::pair<WPARAM, double> cases[] = {{VK_UP, start + 0.01},  {VK_PRIOR, start + 0.11},
                                             {VK_DOWN, start + 0.1}, {VK_END, 1.0},
                                             {VK_HOME, 0.0},         {VK_BACK, start}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    plugin->Handler().ClearCalls();
    topKeyDowns = 0;
    SendMessageW(editor, WM_KEYDOWN, c.first, 1);
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Host::GestureFault(Calls()), "");
    EXPECT_EQ(Calls()[1].id, Id(3));
    EXPECT_NEAR(Calls()[1].value, c.second, 1e-9);
    EXPECT_EQ(topKeyDowns, 0);  // taken, not passed on
  }
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));
}

INSTANTIATE_TEST_SUITE_P(Products, ModuleEditor,
                         ::testing::Values(Expander(ORU_EXPANDER_MODULE_PATH, ORU_EXPANDER_SCREENSHOT),
                                           Gate(ORU_GATE_MODULE_PATH, ORU_GATE_SCREENSHOT)),
                         PrintProduct);

TEST_P(ModuleEditor, AKnobsReadOutShowsWhileHoveredAndGoesASecondAfterThePointerLeaves) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  const POINT t = KnobCentre(2);
  SendMessageW(editor, WM_MOUSEMOVE, 0, At(t.x, t.y));
  EXPECT_TRUE(ShowsWhileHovered(editor, reference.Render(KnobValues(), nullptr, 2)));
  EXPECT_TRUE(
      WritePng(ReadWindow(editor), WinePath(std::string(ORU_SCREENSHOT_DIR "/") +
                                            (GetParam().gate ? "gate-" : "") + "editor-readout-win.png")));
  SendMessageW(editor, WM_MOUSELEAVE, 0, 0);
  Pump(400);
  EXPECT_TRUE(SameImage(ReadWindow(editor),
                        reference.Render(KnobValues(), nullptr, 2)));  // still there within the second
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));
  EXPECT_TRUE(Calls().empty());
}

// OruGate's switches and meters.
class GateModuleEditor : public ModuleEditor {};

TEST_P(GateModuleEditor, SwitchClicksStepThroughTheListsOneGestureEach) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  const auto switches = reference.Places<ISwitchControl>();
  ASSERT_EQ(switches.size(), 4u);
  for (const auto& s : switches) {
    SCOPED_TRACE(s.first);
    const POINT c{(s.second.left + s.second.right) / 2, (s.second.top + s.second.bottom) / 2};
    for (double want : {1.0, 0.0, 1.0}) {
      plugin->Handler().ClearCalls();
      SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(c.x, c.y));
      SendMessageW(editor, WM_LBUTTONUP, 0, At(c.x, c.y));
      ASSERT_EQ(Calls().size(), 3u);
      EXPECT_EQ(Host::GestureFault(Calls()), "");
      EXPECT_EQ(Calls()[1].id, static_cast<ParamID>(s.first));
      EXPECT_EQ(Calls()[1].value, want);
      EXPECT_EQ(plugin->Normalized(static_cast<ParamID>(s.first)), want);
    }
  }
  // Every switch at its second entry, on screen.
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));
}

TEST_P(GateModuleEditor, ALoudKeyThenSilenceMoveTheMetersAndTheLightAndWithoutBlocksTheyRest) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  const Pixels rest = reference.Render(KnobValues());
  EXPECT_TRUE(ShowsOnceRepainted(editor, rest));
  ASSERT_NO_FATAL_FAILURE(LoudKeyThenSilence(
      *plugin, reference, KnobValues(), rest, [] { Pump(40); }, [&] { return ReadWindow(editor); }));

  // No more blocks: everything at rest.
  EXPECT_TRUE(ShowsOnceRepainted(editor, rest));
}

INSTANTIATE_TEST_SUITE_P(Products, GateModuleEditor,
                         ::testing::Values(Gate(ORU_GATE_MODULE_PATH, ORU_GATE_SCREENSHOT)), PrintProduct);

TEST_P(ModuleEditor, TheValuePromptCommitsRefusesAndCancelsWithItsGestures) {
  HWND editor = Attach();
  ASSERT_NE(editor, nullptr);
  PumpTicks();
  const int k = GetParam().promptRole;  // a level in dB
  const POINT t = KnobCentre(k);
  for (const PromptCase& c : kPromptCases) {
    SCOPED_TRACE(c.name);
    const double before = plugin->Normalized(Id(k));
    SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, At(t.x, t.y));
    SendMessageW(editor, WM_LBUTTONUP, MK_CONTROL, At(t.x, t.y));
    SendMessageW(editor, WM_LBUTTONDBLCLK, MK_LBUTTON | MK_CONTROL, At(t.x, t.y));
    SendMessageW(editor, WM_LBUTTONUP, MK_CONTROL, At(t.x, t.y));
    plugin->Handler().ClearCalls();
    // Typed after Ctrl+double-click on the knob.
    for (const char* p = c.typed; *p; ++p) SendMessageW(editor, WM_CHAR, static_cast<WPARAM>(*p), 1);
    SendMessageW(editor, WM_KEYDOWN, c.escape ? VK_ESCAPE : VK_RETURN, 1);
    PumpTicks();
    ASSERT_NO_FATAL_FAILURE(ExpectPromptOutcome(c, *plugin, GetParam(), Id(k), before));
    EXPECT_EQ(topKeyDowns, 0);  // the entry's keys stay with it
  }
}

TEST_P(ModuleEditor, AContentScaleSizesTheViewAndItsPictureIsTheKitsAtThatScale) {
  void* obj = nullptr;
  ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::kIid.Data(), &obj), kResultOk);
  Host::Ref<IPlugViewContentScaleSupport> scale(static_cast<IPlugViewContentScaleSupport*>(obj));
  ASSERT_NO_FATAL_FAILURE(ExpectContentScaleSizes(view.get(), scale.get(), GetParam()));
  EXPECT_EQ(scale->setContentScaleFactor(4.0f), kResultFalse);

  // Open at the largest scale the screen shows whole (3, or 2 for OruGate) in
  // a host window large enough, then smaller ones while open; a drag maps
  // back to editor pixels.
  HWND large = CreateWindowExW(0, L"OruTestHostWindow", L"Test host - large", WS_POPUP | WS_VISIBLE, 20, 20,
                               1240, 680, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(large, nullptr);
  ASSERT_EQ(view->attached(large, kPlatformTypeHWND), kResultTrue);
  const std::vector<HWND> windows = EditorWindowsOf(large);
  ASSERT_EQ(windows.size(), 1u);
  HWND editor = windows[0];
  const std::vector<float> factors = OpenScaleFactors(GetParam());
  for (float factor : factors) {
    SCOPED_TRACE(factor);
    EXPECT_EQ(scale->setContentScaleFactor(factor), kResultOk);
    PumpTicks();
    const Pixels want = reference.Render(KnobValues(), nullptr, -1, factor);
    RECT r;
    GetWindowRect(editor, &r);
    EXPECT_EQ(r.right - r.left, want.width);
    EXPECT_EQ(r.bottom - r.top, want.height);
    EXPECT_TRUE(ShowsOnceRepainted(editor, want));
    if (factor == factors[0]) {  // for people to look at
      const std::string name = GetParam().gate ? "gate-editor-2x-win.png" : "editor-3x-win.png";
      EXPECT_TRUE(WritePng(ReadWindow(editor), ORU_SCREENSHOT_DIR "/" + name));
    }
  }
  plugin->Handler().ClearCalls();
  const double before = plugin->Normalized(Id(0));
  const POINT k = KnobCentre(0);
  const int x = static_cast<int>(k.x * 1.5), y = static_cast<int>(k.y * 1.5);
  SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
  SendMessageW(editor, WM_MOUSEMOVE, MK_LBUTTON, At(x, y - 15));  // 10 editor pixels up
  SendMessageW(editor, WM_LBUTTONUP, 0, At(x, y - 15));
  EXPECT_NEAR(plugin->Normalized(Id(0)), before + 10.0 / 172.0, 1e-9);
  EXPECT_EQ(view->removed(), kResultTrue);
  DestroyWindow(large);
}

}  // namespace
