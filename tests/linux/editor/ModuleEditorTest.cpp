// Each product's Linux module editor in a real X window, as a Linux host
// shows it: the module loaded through our test host, its view given a frame
// that is also the host's run loop, attached to a child of a top-level host
// window with platform type "X11EmbedWindowID", the loop run. The window's
// pixels are read back from the server and compared with the render made from
// the module's own pictures; pointer input through XTest must reach the
// host's component handler as edit gestures. The cases run for every product
// (ModuleEditorProducts.h); OruGate's switches and meters have cases of their own.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/ISwitchControl.h"
#include "tests/editor/ModuleEditorFixture.h"
#include "tests/editor/ModuleEditorProducts.h"
#include "tests/editor/KitRender.h"
#include "tools/host/Host.h"
#include "tools/host/X11HostWindow.h"

namespace {

using Host::HandlerCall;
using namespace EditorImage;
using namespace Vst3;

class X11ModuleEditor : public ::testing::TestWithParam<Product> {
protected:
  static void SetUpTestSuite() {
    if (host) return;  // one for every suite
    std::string error;
    host = Host::X11HostWindow::Open(40, 40, 660, 300, &error).release();
    if (!host) suiteError = error;
  }

  void SetUp() override {
    ASSERT_NE(host, nullptr) << suiteError;
    ASSERT_NO_FATAL_FAILURE(OpenPlugin(GetParam(), GetParam().modulePath, module, plugin));
    ASSERT_TRUE(reference.Load(GetParam(), nullptr)) << "the module's pictures";
    container = host->CreateChild(0, 0, 640, 260);
    view = plugin->CreateView();
    ASSERT_TRUE(view);
    loop = Host::Ref<Host::RunLoopFrame>(new Host::RunLoopFrame);
  }

  void TearDown() override {
    ClosePlugin(view, plugin, module);
    if (host && container) host->Destroy(container);
  }

  // Attached to the container with the run loop as frame; the one editor window.
  uint32_t Attach() {
    EXPECT_EQ(view->setFrame(loop.get()), kResultOk);
    EXPECT_EQ(view->attached(WindowId(container), kPlatformTypeX11EmbedWindowID), kResultTrue);
    const std::vector<uint32_t> children = host->Children(container);
    EXPECT_EQ(children.size(), 1u);
    return children.empty() ? 0 : children[0];
  }
  static void* WindowId(uint32_t w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

  // The plug-in's events handled and a few ticks of its 40 ms timer run.
  void Run(int milliseconds = 200) {
    host->Sync();
    loop->RunFor(milliseconds);
  }

  Pixels Read(uint32_t w, int width = W(), int height = H()) {
    Pixels p;
    p.rgb = host->Pixels(w, width, height);
    if (!p.rgb.empty()) {
      p.width = width;
      p.height = height;
    }
    return p;
  }
  Host::Ref<IPlugViewContentScaleSupport> ScaleSupport() {
    void* obj = nullptr;
    EXPECT_EQ(view->queryInterface(IPlugViewContentScaleSupport::kIid.Data(), &obj), kResultOk);
    return Host::Ref<IPlugViewContentScaleSupport>(static_cast<IPlugViewContentScaleSupport*>(obj));
  }

  // Runs the loop until the window shows the image, for at most five
  // seconds; answers the last comparison. The pointer leaves the editor
  // first, so the picture comes to rest (a knob's read-out goes after 1 s).
  ::testing::AssertionResult ShowsOnceRepainted(uint32_t w, const Pixels& want) {
    host->PointerTo(w, want.width + 20, want.height + 20);
    return ShowsWhereThePointerIs(w, want);
  }
  // As ShowsOnceRepainted, with the pointer left where it is.
  ::testing::AssertionResult ShowsWhereThePointerIs(uint32_t w, const Pixels& want) {
    ::testing::AssertionResult same = SameImage(Read(w, want.width, want.height), want);
    for (int i = 0; i < 125 && !same; ++i) {
      Run(40);
      same = SameImage(Read(w, want.width, want.height), want);
    }
    return same;
  }

  // Every parameter's value, by ID.
  std::vector<double> KnobValues() const { return EditorImage::KnobValues(*plugin, GetParam()); }
  // The knob of role k (ModuleEditorProducts.h): its parameter and its centre.
  static ParamID Id(int k) { return GetParam().knobs[k].id; }
  static int KnobCentreX(int k) { return GetParam().knobs[k].x; }
  static int KnobCentreY(int k) { return GetParam().knobs[k].y; }
  static int W() { return GetParam().width; }
  static int H() { return GetParam().height; }

  void Automate(ParamID id, double value) {
    ASSERT_NO_FATAL_FAILURE(EditorImage::Automate(*plugin, id, value));
  }

  // Pointer to (x, y) of the editor window, then press or release.
  void Press(uint32_t w, int x, int y, int button = 1) {
    host->PointerTo(w, x, y);
    host->Button(button, true);
    Run(20);
  }
  void MoveTo(uint32_t w, int x, int y) {
    host->PointerTo(w, x, y);
    Run(20);
  }
  void Release(int button = 1) {
    host->Button(button, false);
    Run(20);
  }
  void Wheel(uint32_t w, int knob, int button) {
    host->PointerTo(w, KnobCentreX(knob), KnobCentreY(knob));
    host->Click(button);
    Run(10);
  }

  const std::vector<HandlerCall>& Calls() { return plugin->Handler().Calls(); }
  // On a loaded machine the server may deliver input later than one short
  // run of the loop: wait (bounded) until at least n calls have arrived.
  const std::vector<HandlerCall>& CallsOnceAtLeast(size_t n) {
    for (int i = 0; i < 200 && Calls().size() < n; ++i) Run(10);
    return Calls();
  }

  static Host::X11HostWindow* host;
  static std::string suiteError;
  std::unique_ptr<Host::Module> module;
  std::unique_ptr<Host::Plugin> plugin;
  Host::Ref<IPluginView> view;
  Host::Ref<Host::RunLoopFrame> loop;
  ProductReference reference;
  uint32_t container = 0;  // the host's window for the view
};

Host::X11HostWindow* X11ModuleEditor::host = nullptr;
std::string X11ModuleEditor::suiteError;

TEST_P(X11ModuleEditor, ViewOpensOneChildWindowThroughTheRunLoopAndRefusesWithoutOne) {
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultTrue);
  EXPECT_EQ(size.left, 0);
  EXPECT_EQ(size.top, 0);
  EXPECT_EQ(size.right, W());
  EXPECT_EQ(size.bottom, H());
  EXPECT_EQ(view->canResize(), kResultFalse);

  // No frame, a frame without a run loop, a type the view refuses: nothing opens.
  EXPECT_EQ(view->attached(WindowId(container), kPlatformTypeX11EmbedWindowID), kResultFalse);
  Host::PlugFrame plainFrame;
  EXPECT_EQ(view->setFrame(&plainFrame), kResultOk);
  EXPECT_EQ(view->attached(WindowId(container), kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(view->setFrame(loop.get()), kResultOk);
  EXPECT_EQ(view->attached(WindowId(container), kPlatformTypeHWND), kResultFalse);
  EXPECT_TRUE(host->Children(container).empty());
  EXPECT_EQ(loop->HandlerCount(), 0);

  const uint32_t first = Attach();
  ASSERT_NE(first, 0u);
  Host::X11HostWindow::Geometry g = host->GeometryOf(first);
  EXPECT_EQ(g.parent, container);
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, W());
  EXPECT_EQ(g.height, H());
  EXPECT_TRUE(g.mapped);
  ASSERT_EQ(loop->HandlerCount(), 1);
  ASSERT_EQ(loop->TimerCount(), 1);
  EXPECT_EQ(loop->TimerInterval(0), 40u);
  ViewRect onSize{0, 0, W(), H()};
  EXPECT_EQ(view->onSize(&onSize), kResultTrue);

  // The host moved it; attaching again keeps one window, in that place, and
  // one registration of each.
  host->MoveWindow(first, 12, 8);
  const uint32_t second = Attach();
  ASSERT_NE(second, 0u);
  g = host->GeometryOf(second);
  EXPECT_EQ(g.x, 12);
  EXPECT_EQ(g.y, 8);
  EXPECT_EQ(g.width, W());
  EXPECT_EQ(loop->HandlerCount(), 1);
  EXPECT_EQ(loop->TimerCount(), 1);

  EXPECT_EQ(view->removed(), kResultTrue);
  host->Sync();
  EXPECT_TRUE(host->Children(container).empty());
  EXPECT_FALSE(host->GeometryOf(second).exists);
  EXPECT_EQ(loop->HandlerCount(), 0);
  EXPECT_EQ(loop->TimerCount(), 0);
}

TEST_P(X11ModuleEditor, FirstTicksShowTheBackgroundAndTheKnobsAtTheirDefaults) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  const std::vector<double> values = KnobValues();
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(ProductReference::FrameOf(values[Id(k)]), GetParam().knobs[k].frame) << k;
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(values)));

  // The editor in its host window, for people to look at.
  Pixels shot;
  shot.rgb = host->Pixels(host->Window(), 660, 300);
  shot.width = 660;
  shot.height = 300;
  ASSERT_EQ(shot.rgb.size(), 660u * 300u);
  EXPECT_TRUE(WritePng(shot, GetParam().screenshot));
}

TEST_P(X11ModuleEditor, PointerGesturesBecomeHostEditsInOrderAndTheKnobsRepaint) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  std::vector<double> values = KnobValues();
  const std::vector<double> defaults = values;
  plugin->Handler().ClearCalls();

  // Attack: press, two steps up (5 and 30 pixels), one that leaves the
  // window upwards (the pointer stays ours), release outside.
  const int ax = KnobCentreX(0), ay = KnobCentreY(0);
  Press(editor, ax, ay);
  MoveTo(editor, ax, ay - 5);
  MoveTo(editor, ax + 3, ay - 30);
  MoveTo(editor, ax, -40);
  Release();
  const double afterDrag = std::min(1.0, defaults[Id(0)] + (ay + 40) / 172.0);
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
  values[Id(0)] = afterDrag;

  // Slope: one notch up (button 4), then one down and up again (5, 4) in a
  // burst: a gesture each time, ended by a tick once the notches stop.
  plugin->Handler().ClearCalls();
  Wheel(editor, 3, 4);
  Run();
  Wheel(editor, 3, 5);
  Wheel(editor, 3, 4);
  Run();
  const HandlerCall::Kind B = HandlerCall::kBeginEdit, P = HandlerCall::kPerformEdit,
                          E = HandlerCall::kEndEdit;
  const HandlerCall::Kind wheelOrder[] = {B, P, E, B, P, P, E};
  ASSERT_EQ(Calls().size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(Calls()[i].kind, wheelOrder[i]) << i;
    EXPECT_EQ(Calls()[i].id, Id(3)) << i;
  }
  EXPECT_NEAR(Calls()[1].value, defaults[Id(3)] + 0.01, 1e-9);
  EXPECT_NEAR(Calls()[4].value, defaults[Id(3)], 1e-9);
  EXPECT_NEAR(Calls()[5].value, defaults[Id(3)] + 0.01, 1e-9);
  values[Id(3)] = defaults[Id(3)] + 0.01;

  // Release: a drag down, then a double click (two presses within the
  // double-click time) returns it to its default.
  const int rx = KnobCentreX(1), ry = KnobCentreY(1);
  Press(editor, rx, ry);
  MoveTo(editor, rx, ry + 20);
  Release();
  plugin->Handler().ClearCalls();
  Press(editor, rx + 8, ry);
  Release();
  Press(editor, rx + 8, ry);
  Release();
  const HandlerCall::Kind doubleOrder[] = {B, E, B, P, E};
  ASSERT_EQ(Calls().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Calls()[i].kind, doubleOrder[i]) << i;
    EXPECT_EQ(Calls()[i].id, Id(1)) << i;
  }
  EXPECT_NEAR(Calls()[3].value, defaults[Id(1)], 1e-9);

  // Threshold, right button: the host's menu at the press, no gesture.
  plugin->Handler().ClearCalls();
  const int tx = KnobCentreX(2), ty = KnobCentreY(2);
  Press(editor, tx, ty, 3);
  Release(3);
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].kind, HandlerCall::kCreateContextMenu);
  EXPECT_EQ(Calls()[0].id, Id(2));
  EXPECT_EQ(Calls()[1].kind, HandlerCall::kMenuPopup);
  EXPECT_EQ(Calls()[1].x, tx);
  EXPECT_EQ(Calls()[1].y, ty);
  EXPECT_EQ(plugin->Handler().LastMenuView(), view.get());

  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(values)));
}

TEST_P(X11ModuleEditor, TheDesktopsDoubleClickTimeDecidesWhatADoubleClickIs) {
  // A settings manager says 100 ms: two clicks 250 ms apart are two presses.
  const uint32_t manager = host->ServeDoubleClickTime(100);
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  host->Destroy(manager);  // read when the window opened
  Run();                   // mapped before the first press, as in the other tests
  plugin->Handler().ClearCalls();
  const int x = KnobCentreX(1), y = KnobCentreY(1);
  Press(editor, x, y);
  Release();
  Run(250);
  Press(editor, x, y);
  Release();
  const HandlerCall::Kind B = HandlerCall::kBeginEdit, E = HandlerCall::kEndEdit;
  const HandlerCall::Kind order[] = {B, E, B, E};
  ASSERT_EQ(CallsOnceAtLeast(4).size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Calls()[i].kind, order[i]) << i;
}

TEST_P(X11ModuleEditor, WheelBurstsShareAGestureAndClosingMidBurstEndsIt) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  plugin->Handler().ClearCalls();
  // A burst over Slope, then Softness takes over, then a press on Attack.
  Wheel(editor, 3, 4);
  Wheel(editor, 3, 4);
  Wheel(editor, 4, 4);
  Press(editor, KnobCentreX(0), KnobCentreY(0));
  Release();
  const HandlerCall::Kind B = HandlerCall::kBeginEdit, P = HandlerCall::kPerformEdit,
                          E = HandlerCall::kEndEdit;
  const std::vector<std::pair<HandlerCall::Kind, ParamID>> want = {{B, Id(3)}, {P, Id(3)}, {P, Id(3)},
                                                                   {E, Id(3)}, {B, Id(4)}, {P, Id(4)},
                                                                   {E, Id(4)}, {B, Id(0)}, {E, Id(0)}};
  ASSERT_EQ(Calls().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(Calls()[i].kind, want[i].first) << i;
    EXPECT_EQ(Calls()[i].id, want[i].second) << i;
  }

  // The view goes in the middle of a burst: the gesture still ends.
  plugin->Handler().ClearCalls();
  Wheel(editor, 2, 5);
  EXPECT_EQ(Host::GestureFault(Calls(), true), "");
  EXPECT_EQ(view->removed(), kResultTrue);
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_EQ(Host::GestureFault(Calls()), "");
}

TEST_P(X11ModuleEditor, AutomationMovesTheKnobsOnScreen) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  Automate(Id(2), 0.0);
  Automate(Id(4), 0.5);
  Run();
  const std::vector<double> values = KnobValues();
  EXPECT_EQ(ProductReference::FrameOf(values[Id(2)]), 1);
  EXPECT_EQ(ProductReference::FrameOf(values[Id(4)]), 22);
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(values)));
}

TEST_P(X11ModuleEditor, KeysTheEditorDoesNotTakeReachTheHostWindow) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();                // mapped before the press
  Press(editor, 5, 5);  // the background: the editor takes the focus
  Release();
  const int before = host->KeyPressesReceived();
  host->Key('a');
  host->Key(' ');
  Run(40);
  for (int i = 0; i < 200 && host->KeyPressesReceived() - before < 2; ++i) Run(10);  // bounded
  EXPECT_EQ(host->KeyPressesReceived() - before, 2);
  EXPECT_TRUE(Calls().empty());
}

TEST_P(X11ModuleEditor, RemovedUnregistersAndALaterAttachShowsCurrentValues) {
  uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  EXPECT_EQ(view->removed(), kResultTrue);
  EXPECT_FALSE(host->GeometryOf(editor).exists);
  EXPECT_EQ(loop->HandlerCount(), 0);
  EXPECT_EQ(loop->TimerCount(), 0);
  Automate(Id(0), 1.0);  // while no window is open
  editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  const std::vector<double> values = KnobValues();
  EXPECT_EQ(ProductReference::FrameOf(values[Id(0)]), 43);
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(values)));
}

TEST_P(X11ModuleEditor, AHostThatDestroysItsWindowFirstOrLosesItsDisplayCausesNoError) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  // Mid-drag, the host's window goes, and the editor's with it.
  Press(editor, KnobCentreX(3), KnobCentreY(3));
  host->Destroy(container);
  container = 0;
  Automate(Id(3), 0.0);  // a repaint to send to a window that is gone
  Run();
  EXPECT_FALSE(host->GeometryOf(editor).exists);
  EXPECT_EQ(view->removed(), kResultTrue);
  Release();
  EXPECT_EQ(loop->HandlerCount(), 0);
  EXPECT_EQ(loop->TimerCount(), 0);
  EXPECT_EQ(Host::GestureFault(Calls()), "");
  // The display goes away under the editor (its connection shut from the
  // server's side): the handlers leave the run loop and nothing fails.
  container = host->CreateChild(0, 0, 640, 260);
  ASSERT_NE(Attach(), 0u);
  Run();
  ASSERT_EQ(loop->HandlerCount(), 1);
  ASSERT_EQ(shutdown(loop->HandlerFd(0), SHUT_RDWR), 0);
  Automate(Id(1), 1.0);
  Run();
  EXPECT_EQ(loop->HandlerCount(), 0);
  EXPECT_EQ(loop->TimerCount(), 0);
  EXPECT_EQ(view->removed(), kResultTrue);
  host->Destroy(container);

  // A fresh window of the host's still gets a working editor.
  container = host->CreateChild(0, 0, 640, 260);
  const uint32_t again = Attach();
  ASSERT_NE(again, 0u);
  EXPECT_TRUE(ShowsOnceRepainted(again, reference.Render(KnobValues())));
}

TEST_P(X11ModuleEditor, ValuesTheHostSetsMoveTheKnobsAndAReopenedViewShowsThem) {
  uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  ASSERT_EQ(plugin->SetNormalized(Id(1), 0.95), kResultOk);
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));
  EXPECT_EQ(ProductReference::FrameOf(KnobValues()[Id(1)]), 41);

  EXPECT_EQ(view->removed(), kResultTrue);
  ASSERT_EQ(plugin->SetNormalized(Id(2), 0.1), kResultOk);
  editor = Attach();
  ASSERT_NE(editor, 0u);
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));

  // Touching the knob goes on from the host's value.
  plugin->Handler().ClearCalls();
  const int x = KnobCentreX(1), y = KnobCentreY(1);
  Press(editor, x, y);
  MoveTo(editor, x, y - 2);
  Release();
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_NEAR(Calls()[1].value, 0.95 + 2 / 172.0, 1e-9);
}

TEST_P(X11ModuleEditor, ADragThatLosesItsReleaseEndsItsGestureAndTheNextDoesNotNest) {
  struct Case {
    const char* name;
    bool reattach;  // the view's window went and a new one is attached
  };
  const Case cases[] = {
      {"view removed", true}, {"host hides its window", false}, {"host destroys its window", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t editor = Attach();
    ASSERT_NE(editor, 0u);
    Run();
    plugin->Handler().ClearCalls();
    const int x = KnobCentreX(3), y = KnobCentreY(3);
    Press(editor, x, y);
    MoveTo(editor, x, y - 10);
    ASSERT_EQ(Host::GestureFault(Calls(), true), "");
    ASSERT_EQ(Calls().front().kind, HandlerCall::kBeginEdit);
    if (std::string(c.name) == "view removed") {
      EXPECT_EQ(view->removed(), kResultTrue);
    } else if (std::string(c.name) == "host hides its window") {
      host->SetMapped(container, false);
      Run();
    } else {
      host->Destroy(container);
      Run();
      EXPECT_EQ(view->removed(), kResultTrue);
      container = host->CreateChild(0, 0, 640, 260);
    }
    EXPECT_EQ(Host::GestureFault(Calls()), "") << "ended while the button is still down";
    Release();
    if (c.reattach)
      editor = Attach();
    else
      host->SetMapped(container, true);
    Run();
    Press(editor, x, y);
    MoveTo(editor, x, y - 5);
    Release();
    EXPECT_EQ(Host::GestureFault(Calls()), "");
    EXPECT_EQ(Count(Calls(), HandlerCall::kBeginEdit), 2);
    EXPECT_EQ(view->removed(), kResultTrue);
  }
}

TEST_P(X11ModuleEditor, TheRightButtonEndsNoGestureAndDoesNotCutALeftDrag) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  const int x = KnobCentreX(2), y = KnobCentreY(2);
  // A right click, then a right double click: only the host's menu.
  plugin->Handler().ClearCalls();
  for (int i = 0; i < 3; ++i) {
    Press(editor, x, y, 3);
    Release(3);
  }
  EXPECT_EQ(Count(Calls(), HandlerCall::kCreateContextMenu), 3);
  EXPECT_EQ(Count(Calls(), HandlerCall::kBeginEdit), 0);
  EXPECT_EQ(Count(Calls(), HandlerCall::kEndEdit), 0);

  // A right click in the middle of a left drag: the drag goes on.
  plugin->Handler().ClearCalls();
  const double attack = plugin->Normalized(Id(0));
  const int ax = KnobCentreX(0), ay = KnobCentreY(0);
  Press(editor, ax, ay);
  MoveTo(editor, ax, ay - 5);
  Press(editor, ax, ay - 5, 3);
  Release(3);
  MoveTo(editor, ax, ay - 15);
  Release();
  EXPECT_EQ(Host::GestureFault(Calls()), "");
  EXPECT_EQ(Count(Calls(), HandlerCall::kBeginEdit), 1);
  EXPECT_EQ(Count(Calls(), HandlerCall::kEndEdit), 1);
  EXPECT_EQ(Count(Calls(), HandlerCall::kPerformEdit), 2);
  EXPECT_EQ(Calls().back().kind, HandlerCall::kEndEdit);
  EXPECT_NEAR(plugin->Normalized(Id(0)), attack + 15 / 172.0, 1e-9);
}

TEST_P(X11ModuleEditor, FarAndSidewaysDragsSendEachValueOnce) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  plugin->Handler().ClearCalls();
  // Threshold starts at its top: up and further up change nothing; sideways neither.
  const int x = KnobCentreX(2), y = KnobCentreY(2);
  Press(editor, x, y);
  for (int step = 1; step <= 4; ++step) MoveTo(editor, x, y - 20 * step);
  for (int step = 1; step <= 4; ++step) MoveTo(editor, x + 7 * step, y - 80);
  MoveTo(editor, x + 28, y - 40);  // back down: the first change
  for (int step = 1; step <= 3; ++step) MoveTo(editor, x + 28 - 9 * step, y - 40);
  Release();
  EXPECT_EQ(Host::GestureFault(Calls()), "");
  EXPECT_EQ(RepeatedEdit(Calls()), "");
  EXPECT_EQ(Count(Calls(), HandlerCall::kPerformEdit), 1);
}

TEST_P(X11ModuleEditor, StepKeysEditTheKnobClickedLastOneGestureEach) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  const int x = KnobCentreX(3), y = KnobCentreY(3);
  Press(editor, x, y);
  Release();
  MoveTo(editor, 5, 5);  // off the knobs: the keys still go to the one clicked
  const double start = plugin->Normalized(Id(3));
  struct Case {
    uint32_t keysym;
    double want;
  };
  const Case cases[] = {{0xff52, start + 0.01}, {0xff55, start + 0.11}, {0xff54, start + 0.1},
                        {0xff57, 1.0},          {0xff50, 0.0},          {0xffff, start}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    plugin->Handler().ClearCalls();
    const int before = host->KeyPressesReceived();
    host->Key(c.keysym);
    for (int i = 0; i < 125 && Calls().size() < 3; ++i) Run(40);
    ASSERT_EQ(Calls().size(), 3u);
    EXPECT_EQ(Host::GestureFault(Calls()), "");
    EXPECT_EQ(Calls()[1].id, Id(3));
    EXPECT_NEAR(Calls()[1].value, c.want, 1e-9);
    EXPECT_EQ(host->KeyPressesReceived(), before);  // taken, not passed on
  }
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));
}

INSTANTIATE_TEST_SUITE_P(Products, X11ModuleEditor,
                         ::testing::Values(Expander(ORU_EXPANDER_MODULE_PATH, ORU_EXPANDER_SCREENSHOT),
                                           Gate(ORU_GATE_MODULE_PATH, ORU_GATE_SCREENSHOT)),
                         PrintProduct);

TEST_P(X11ModuleEditor, AKnobsReadOutShowsWhileHoveredAndGoesASecondAfterThePointerLeaves) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  host->PointerTo(editor, KnobCentreX(2), KnobCentreY(2));
  EXPECT_TRUE(ShowsWhereThePointerIs(editor, reference.Render(KnobValues(), nullptr, 2)));
  EXPECT_TRUE(WritePng(Read(editor), std::string(ORU_SCREENSHOT_DIR "/") + (GetParam().gate ? "gate-" : "") +
                                         "editor-readout-linux.png"));
  host->PointerTo(editor, W() + 20, H() + 20);
  Run(400);
  EXPECT_TRUE(SameImage(Read(editor),
                        reference.Render(KnobValues(), nullptr, 2)));  // still there well within the second
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));
  EXPECT_TRUE(Calls().empty());
}

// OruGate's switches and meters.
class X11GateModuleEditor : public X11ModuleEditor {};

TEST_P(X11GateModuleEditor, SwitchClicksStepThroughTheListsOneGestureEach) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  const auto switches = reference.Places<ISwitchControl>();
  ASSERT_EQ(switches.size(), 4u);
  for (const auto& s : switches) {
    SCOPED_TRACE(s.first);
    const int x = (s.second.left + s.second.right) / 2, y = (s.second.top + s.second.bottom) / 2;
    for (double want : {1.0, 0.0, 1.0}) {
      plugin->Handler().ClearCalls();
      Press(editor, x, y);
      Release();
      Run(450);  // beyond the double-click time: clicks of their own
      ASSERT_EQ(CallsOnceAtLeast(3).size(), 3u);
      EXPECT_EQ(Host::GestureFault(Calls()), "");
      EXPECT_EQ(Calls()[1].id, static_cast<ParamID>(s.first));
      EXPECT_EQ(Calls()[1].value, want);
    }
  }
  EXPECT_TRUE(ShowsOnceRepainted(editor, reference.Render(KnobValues())));
}

TEST_P(X11GateModuleEditor, ALoudKeyThenSilenceMoveTheMetersAndTheLightAndWithoutBlocksTheyRest) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  const Pixels rest = reference.Render(KnobValues());
  EXPECT_TRUE(ShowsOnceRepainted(editor, rest));
  ASSERT_NO_FATAL_FAILURE(LoudKeyThenSilence(
      *plugin, reference, KnobValues(), rest, [&] { Run(40); }, [&] { return Read(editor); }));

  // No more blocks: everything at rest.
  EXPECT_TRUE(ShowsOnceRepainted(editor, rest));
}

INSTANTIATE_TEST_SUITE_P(Products, X11GateModuleEditor,
                         ::testing::Values(Gate(ORU_GATE_MODULE_PATH, ORU_GATE_SCREENSHOT)), PrintProduct);

TEST_P(X11ModuleEditor, TheValuePromptCommitsRefusesAndCancelsWithItsGestures) {
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  Run();
  const int k = GetParam().promptRole;  // a level in dB
  for (const PromptCase& c : kPromptCases) {
    SCOPED_TRACE(c.name);
    const double before = plugin->Normalized(Id(k));
    plugin->Handler().ClearCalls();
    host->PointerTo(editor, KnobCentreX(k), KnobCentreY(k));
    host->KeyPress(0xffe9, true);  // Alt_L
    Press(editor, KnobCentreX(k), KnobCentreY(k));
    Release();
    host->KeyPress(0xffe9, false);
    // Typed after Alt+click on the knob; the keysyms of these characters are their codes.
    for (const char* p = c.typed; *p; ++p) host->Key(static_cast<uint32_t>(*p));
    host->Key(c.escape ? 0xff1b : 0xff0d);
    if (c.commits)
      CallsOnceAtLeast(3);
    else
      Run(300);
    ASSERT_NO_FATAL_FAILURE(ExpectPromptOutcome(c, *plugin, GetParam(), Id(k), before));
  }
  // Shift types the key's shifted symbol: "+0" (on the "=" key) is a number.
  plugin->Handler().ClearCalls();
  host->KeyPress(0xffe9, true);
  Press(editor, KnobCentreX(k), KnobCentreY(k));
  Release();
  host->KeyPress(0xffe9, false);
  host->KeyPress(0xffe1, true);  // Shift_L
  host->Key('+');
  host->KeyPress(0xffe1, false);
  for (uint32_t key : {uint32_t{'0'}, uint32_t{0xff0d}}) host->Key(key);
  CallsOnceAtLeast(3);
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_NEAR(plugin->Normalized(Id(k)), 1.0, 1e-9);
}

TEST_P(X11ModuleEditor, AContentScaleSizesTheViewAndItsPictureIsTheKitsAtThatScale) {
  Host::Ref<IPlugViewContentScaleSupport> scale = ScaleSupport();
  ASSERT_TRUE(scale);
  ASSERT_NO_FATAL_FAILURE(ExpectContentScaleSizes(view.get(), scale.get(), GetParam()));
  EXPECT_EQ(scale->setContentScaleFactor(4.0f), kResultFalse);
  EXPECT_EQ(scale->setContentScaleFactor(0.5f), kResultFalse);

  // Open at the largest scale the screen shows whole (3, or 2 for OruGate),
  // then smaller ones while open: the window follows, and a drag maps back to
  // editor pixels (a knob's full height is still 172 editor pixels of travel
  // at any scale).
  std::string error;
  std::unique_ptr<Host::X11HostWindow> large(Host::X11HostWindow::Open(10, 40, 1260, 680, &error));
  ASSERT_TRUE(large) << error;
  host->Destroy(container);
  container = large->CreateChild(0, 0, 1250, 670);
  const uint32_t editor = Attach();
  ASSERT_NE(editor, 0u);
  const std::vector<float> factors = OpenScaleFactors(GetParam());
  for (float factor : factors) {
    SCOPED_TRACE(factor);
    EXPECT_EQ(scale->setContentScaleFactor(factor), kResultOk);
    Run();
    const Pixels want = reference.Render(KnobValues(), nullptr, -1, factor);
    EXPECT_EQ(host->GeometryOf(editor).width, want.width);
    EXPECT_TRUE(ShowsOnceRepainted(editor, want));
    if (factor == factors[0]) {  // for people to look at
      const std::string name = GetParam().gate ? "gate-editor-2x-linux.png" : "editor-3x-linux.png";
      EXPECT_TRUE(WritePng(Read(editor, want.width, want.height), ORU_SCREENSHOT_DIR "/" + name));
    }
  }
  plugin->Handler().ClearCalls();
  const double before = plugin->Normalized(Id(0));
  const int x = static_cast<int>(KnobCentreX(0) * 1.5), y = static_cast<int>(KnobCentreY(0) * 1.5);
  Press(editor, x, y);
  MoveTo(editor, x, y - 15);  // 10 editor pixels up
  Release();
  CallsOnceAtLeast(3);
  EXPECT_NEAR(plugin->Normalized(Id(0)), before + 10.0 / 172.0, 1e-9);
  view->removed();
  large->Destroy(container);
  container = 0;
}

}  // namespace
