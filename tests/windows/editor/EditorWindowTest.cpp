// The Win32 editor window driven directly, without a host: a small plug-in
// that records the gestures it receives, a solid background and a two-colour
// test knob, inside a captioned host window under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "editor/IControl.h"
#include "editor/IEditorWin.h"
#include "editor/IPopupMenu.h"
#include "editor/bitmap/Bitmap.h"
#include "editor/bitmap/SysBitmap.h"
#include "framework/IPluginCore.h"
#include "tests/windows/editor/WindowTestSupport.h"

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 60;
const Rect kKnobRect(40, 10, 80, 50);
constexpr uint32_t kBackColour = 0xFF306090u;
constexpr uint32_t kLowColour = 0xFF10A010u;   // knob below 0.5
constexpr uint32_t kHighColour = 0xFFE02020u;  // knob at 0.5 and above

// One-parameter plug-in that writes every host-facing edit into a log.
class RecordingPlug : public IPluginCore {
public:
  RecordingPlug()
      : IPluginCore(1, "1-1", 0, "Test", "Test", "Test", 0x10000, 0x54657374, 0x4F727574, 0, false, false,
                    kBindingVst3) {
    ParamAt(0)->SetupContinuous("Gain", 0.25, 0.0, 1.0, 0.001, "", 1.0);
  }
  void BeginParamEdit(int32_t i) override { Log("begin " + std::to_string(i)); }
  void ReportParamEdit(int32_t i, double v) override {
    char s[64];
    std::snprintf(s, sizeof s, "perform %d %.4f", i, v);
    Log(s);
  }
  void EndParamEdit(int32_t i) override { Log("end " + std::to_string(i)); }
  void ShowHostParamMenu(int32_t i, int32_t x, int32_t y) override {
    Log("menu " + std::to_string(i) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void Log(const std::string& s) { log.push_back(s); }
  std::vector<std::string> log;
};

std::unique_ptr<MemBitmap> SolidBitmap(int w, int h, const std::vector<uint32_t>& frames) {
  auto b = std::make_unique<MemBitmap>(w, h * static_cast<int>(frames.size()));
  for (int y = 0; y < b->Height(); ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c = frames[static_cast<size_t>(y / h)];
      uint8_t* p = b->PixelAt(x, y);
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = c >> 24;
    }
  }
  return b;
}

// Draws frame 1 or 2 of its strip; drags move it 0.01 per pixel upwards;
// takes the key with code takeKey.
class TestKnob : public IControl {
public:
  TestKnob(IPluginCore* owner, const Rect& r, int param, const MemBitmap* strip)
      : IControl(owner, r, param, BlendSpec{BlendCopy, 1.0f}) {
    record.pixels = strip;
    record.width = strip->Width();
    record.height = strip->Height();
    record.frameCount = 2;
  }
  bool Draw(IEditor& g) override { return g.BlitFrame(record, rect, Value() >= 0.5 ? 2 : 1, &blend); }
  void MouseDrag(int, int, int, int dy, const MouseMods&) override {
    SetValue(Value() - dy * 0.01);
    MarkDirty(true);
  }
  bool KeyDown(int, int, int key) override {
    keys.push_back(key);
    return key == takeKey;
  }
  BitmapRecord record;
  std::vector<int> keys;
  int takeKey = -1;
};

class Background : public IControl {
public:
  Background(IPluginCore* owner, const MemBitmap* pic)
      : IControl(owner, Rect(0, 0, kWidth, kHeight), -1, BlendSpec{BlendCopy, 1.0f}) {
    record.pixels = pic;
    record.width = pic->Width();
    record.height = pic->Height();
  }
  bool Draw(IEditor& g) override { return g.BlitFrame(record, rect, 1, &blend); }
  BitmapRecord record;
};

int topKeyDowns = 0;
WPARAM lastTopKey = 0;

LRESULT CALLBACK TopProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN) {
    ++topKeyDowns;
    lastTopKey = w;
  }
  return DefWindowProcW(h, m, w, l);
}

using WindowTest::Pump;

bool ClassRegistered() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  return GetClassInfoExW(GetModuleHandleW(nullptr), IEditorWin::WindowClassName, &wc) != FALSE;
}

// Colour of one window pixel as 0xRRGGBB, read back from the screen.
uint32_t ScreenPixel(HWND hwnd, int x, int y) {
  HDC dc = GetDC(hwnd);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(hwnd, dc);
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Pumps messages until the pixel shows the colour, for at most five seconds,
// so a slow machine only waits longer; answers the colour last seen.
uint32_t PixelOnceItIs(HWND hwnd, int x, int y, uint32_t argb) {
  const uint32_t want = argb & 0xFFFFFF;
  const DWORD start = GetTickCount();
  uint32_t seen = ScreenPixel(hwnd, x, y);
  while (seen != want && GetTickCount() - start < 5000) {
    Pump(20);
    seen = ScreenPixel(hwnd, x, y);
  }
  return seen;
}

class EditorWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    frame = WindowTest::OpenSuiteFrame(L"OruTestTop", TopProc, BLACK_BRUSH, L"Test frame", 50, 50, 400, 300);
  }
  static void TearDownTestSuite() { DestroyWindow(frame); }

  void SetUp() override {
    ASSERT_NE(frame, nullptr);
    // The host's window: a child with a caption, so its client area does not
    // start at its window rectangle's corner.
    top = CreateWindowExW(0, L"OruTestTop", L"Test host", WS_CHILD | WS_VISIBLE | WS_CAPTION, 10, 10, 300,
                          200, frame, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(top, nullptr);
    back = SolidBitmap(kWidth, kHeight, {kBackColour});
    strip = SolidBitmap(kKnobRect.Width(), kKnobRect.Height(), {kLowColour, kHighColour});
    plug = std::make_unique<RecordingPlug>();
    editor = MakeEditor(*plug, knob);
    topKeyDowns = 0;
  }

  IEditorWin* MakeEditor(RecordingPlug& p, TestKnob*& k) {
    auto* e = new IEditorWin(&p, kWidth, kHeight, 25);
    e->SetModuleInstance(GetModuleHandleW(nullptr));
    e->AddControl(new Background(&p, back.get()));
    k = new TestKnob(&p, kKnobRect, 0, strip.get());
    e->AddControl(k);
    p.AttachEditor(e);
    return e;
  }

  void TearDown() override {
    plug.reset();  // closes the editor window with the editor
    if (top) DestroyWindow(top);
    Pump(10);
  }

  HWND Open() {
    HWND w = static_cast<HWND>(editor->OpenEditorWindow(top));
    Pump(50);  // creation and the first messages
    return w;
  }

  static HWND frame;
  HWND top = nullptr;
  std::unique_ptr<MemBitmap> back, strip;
  std::unique_ptr<RecordingPlug> plug;
  IEditorWin* editor = nullptr;
  TestKnob* knob = nullptr;
};

HWND EditorWindow::frame = nullptr;

TEST_F(EditorWindow, OpensAChildWindowAndAReopenKeepsItsPlace) {
  HWND w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(editor->WindowHandle(), w);
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  EXPECT_STREQ(name, L"PluginEditorWndClass");
  GetWindowTextW(w, name, 64);
  EXPECT_STREQ(name, L"Plugin Editor");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & ~WS_CLIPSIBLINGS,
            static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
  EXPECT_EQ(GetParent(w), top);
  RECT r;
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right - r.left, kWidth);
  EXPECT_EQ(r.bottom - r.top, kHeight);
  EXPECT_EQ(IEditorWin::OpenWindowCount(), 1);

  // The host moved and resized it; a second open inherits both.
  SetWindowPos(w, nullptr, 7, 9, kWidth + 5, kHeight + 3, SWP_NOZORDER | SWP_NOACTIVATE);
  HWND again = static_cast<HWND>(editor->OpenEditorWindow(top));
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(IsWindow(w) && w != again);
  GetWindowRect(again, &r);
  MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(r.top, 9);
  EXPECT_EQ(r.right - r.left, kWidth + 5);
  EXPECT_EQ(r.bottom - r.top, kHeight + 3);
  EXPECT_EQ(IEditorWin::OpenWindowCount(), 1);

  editor->CloseEditorWindow();
  EXPECT_FALSE(IsWindow(again));
  EXPECT_FALSE(editor->HasWindow());
  EXPECT_EQ(IEditorWin::OpenWindowCount(), 0);
  EXPECT_FALSE(ClassRegistered());
}

TEST_F(EditorWindow, ClassStaysRegisteredUntilTheLastWindowCloses) {
  RecordingPlug other;
  TestKnob* otherKnob = nullptr;
  IEditorWin* second = MakeEditor(other, otherKnob);
  ASSERT_NE(editor->OpenEditorWindow(top), nullptr);
  ASSERT_NE(second->OpenEditorWindow(top), nullptr);
  EXPECT_EQ(IEditorWin::OpenWindowCount(), 2);
  editor->CloseEditorWindow();
  EXPECT_TRUE(ClassRegistered());
  EXPECT_TRUE(IsWindow(static_cast<HWND>(second->WindowHandle())));
  second->CloseEditorWindow();
  EXPECT_FALSE(ClassRegistered());
}

TEST_F(EditorWindow, CloseMessageAndAHostThatDestroysItsWindowFirstLeaveNoWindow) {
  HWND w = Open();
  SendMessageW(w, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(editor->HasWindow());
  EXPECT_EQ(IEditorWin::OpenWindowCount(), 0);

  w = Open();
  DestroyWindow(top);  // the host's window takes the child with it
  top = nullptr;
  EXPECT_FALSE(editor->HasWindow());
  EXPECT_EQ(editor->WindowHandle(), nullptr);
  editor->CloseEditorWindow();  // must not touch the dead handle
  EXPECT_EQ(IEditorWin::OpenWindowCount(), 0);
}

TEST_F(EditorWindow, TimerPaintsTheDirtyAreaAndPresentsOnlyWhatWasInvalidated) {
  HWND w = Open();
  EXPECT_EQ(PixelOnceItIs(w, 5, 5, kBackColour), kBackColour & 0xFFFFFF);
  EXPECT_EQ(PixelOnceItIs(w, 60, 30, kLowColour), kLowColour & 0xFFFFFF);

  editor->ShowParamValue(0, 0.75, true);  // as host automation would
  EXPECT_EQ(PixelOnceItIs(w, 60, 30, kHighColour), kHighColour & 0xFFFFFF);
  EXPECT_EQ(ScreenPixel(w, 40, 10), kHighColour & 0xFFFFFF);
  EXPECT_EQ(ScreenPixel(w, 39, 10), kBackColour & 0xFFFFFF);

  // A marker only in the off-screen bitmap, outside the invalidated strip,
  // must not reach the screen; the strip itself is painted from the controls.
  auto* pixels = const_cast<SysBitmap*>(editor->DrawBitmap());
  uint8_t* marker = pixels->PixelAt(100, 5);
  marker[0] = marker[1] = marker[2] = 0xFF;
  RECT band{0, 0, 20, kHeight};
  InvalidateRect(w, &band, FALSE);
  UpdateWindow(w);
  EXPECT_EQ(ScreenPixel(w, 100, 5), kBackColour & 0xFFFFFF);
  EXPECT_EQ(ScreenPixel(w, 10, 5), kBackColour & 0xFFFFFF);
}

TEST_F(EditorWindow, ButtonDragAndReleaseBecomeOneCapturedGesture) {
  HWND w = Open();
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 30));
  EXPECT_EQ(GetCapture(), w);
  SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(60, 20));
  // Far outside the window (negative words): still this knob, thanks to capture.
  SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-30, -20));
  SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(60, 60));  // no button: no drag step
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(-30, -20));
  EXPECT_NE(GetCapture(), w);
  std::vector<std::string> want = {"begin 0", "perform 0 0.3500", "perform 0 0.7500", "end 0"};
  EXPECT_EQ(plug->log, want);
  EXPECT_EQ(PixelOnceItIs(w, 60, 30, kHighColour), kHighColour & 0xFFFFFF);

  // Right press on the knob: the host's menu at the press, no gesture.
  plug->log.clear();
  SendMessageW(w, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(45, 15));
  SendMessageW(w, WM_RBUTTONUP, 0, MAKELPARAM(45, 15));
  want = {"menu 0 45,15"};
  EXPECT_EQ(plug->log, want);

  // The middle button presses and releases like the left one, but a move with
  // only it held is no drag step.
  plug->log.clear();
  SendMessageW(w, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(60, 30));
  EXPECT_EQ(GetCapture(), w);
  SendMessageW(w, WM_MOUSEMOVE, MK_MBUTTON, MAKELPARAM(60, 10));
  SendMessageW(w, WM_MBUTTONUP, 0, MAKELPARAM(60, 10));
  want = {"begin 0", "end 0"};
  EXPECT_EQ(plug->log, want);

  // A control that takes a double click as a press gets the mouse captured.
  knob->SetDoubleClickAsDown(true);
  SendMessageW(w, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(60, 30));
  EXPECT_EQ(GetCapture(), w);
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(60, 30));
  EXPECT_NE(GetCapture(), w);
}

TEST_F(EditorWindow, FoldersComeFromTheSystem) {
  // The shell's folders come through a DLL loaded on first use.
  EXPECT_FALSE(editor->DesktopFolder().empty());
  EXPECT_FALSE(editor->LocalAppDataFolder().empty());
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  const std::string host = editor->HostFolder();
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(std::string(exe).rfind(host, 0), 0u) << host;
}

TEST_F(EditorWindow, WheelPositionIsTakenFromTheScreenAndNotchesFromTheDelta) {
  HWND w = Open();
  struct Case {
    POINT client;
    short delta;
    WPARAM keys;
    const char* want;  // nullptr: nothing reaches the plug-in
  };
  const Case cases[] = {
      {{60, 30}, 240, 0, "perform 0 0.2700"},          // two notches up
      {{60, 30}, -120, MK_SHIFT, "perform 0 0.2690"},  // fine step
      {{60, 30}, 119, 0, nullptr},                     // less than a notch: no change, no edit
      {{10, 30}, 120, 0, nullptr},                     // over the background
  };
  std::vector<std::string> all;
  for (const Case& c : cases) {
    plug->log.clear();
    POINT screen = c.client;
    ClientToScreen(w, &screen);
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(c.keys, static_cast<WORD>(c.delta)),
                 MAKELPARAM(screen.x, screen.y));
    std::vector<std::string> performs;
    for (const std::string& entry : plug->log) {
      if (entry.rfind("perform", 0) == 0) performs.push_back(entry);
      all.push_back(entry);
    }
    if (c.want) {
      EXPECT_EQ(performs, std::vector<std::string>{c.want}) << c.client.x << " " << c.delta;
    } else {
      EXPECT_TRUE(performs.empty()) << c.client.x;
    }
  }
  // The notches over the knob shared one gesture, which a tick of the timer
  // ends once they stop.
  plug->log.clear();
  WindowTest::Pump(300);
  all.insert(all.end(), plug->log.begin(), plug->log.end());
  EXPECT_EQ(all.front(), "begin 0");
  EXPECT_EQ(std::count(all.begin(), all.end(), "begin 0"), 1);
  EXPECT_EQ(all.back(), "end 0");
}

TEST_F(EditorWindow, KeysNotTakenReachTheHostsTopLevelWindow) {
  HWND w = Open();
  POINT over{60, 30};
  ClientToScreen(w, &over);
  SetCursorPos(over.x, over.y);
  knob->takeKey = 15;  // 'A'
  struct Case {
    WPARAM vk;
    int code;  // what the knob is offered, -1 for nothing
    bool reachesHost;
  };
  const Case cases[] = {{'A', 15, false},    {'Z', 40, true},   {'0', 5, true},      {'9', 14, true},
                        {VK_SPACE, 0, true}, {VK_UP, 1, false}, {VK_DOWN, 2, false}, {VK_LEFT, 3, true},
                        {VK_RIGHT, 4, true}, {VK_F5, -1, true}};
  for (const Case& c : cases) {
    knob->keys.clear();
    topKeyDowns = 0;
    SendMessageW(w, WM_KEYDOWN, c.vk, 1);
    if (c.code >= 0) {
      EXPECT_EQ(knob->keys, std::vector<int>{c.code}) << c.vk;
    } else {
      EXPECT_TRUE(knob->keys.empty()) << c.vk;
    }
    EXPECT_EQ(topKeyDowns, c.reachesHost ? 1 : 0) << c.vk;
    if (c.reachesHost) {
      EXPECT_EQ(lastTopKey, c.vk);
    }
  }
}

TEST_F(EditorWindow, TextEntryCommitsOnEnterAndCancelsOnAClick) {
  HWND w = Open();
  editor->ShowTextEntry(knob, knob->GetTextStyle(), kKnobRect, "0.25", plug->ParamAt(0));
  HWND edit = editor->TextEntryWindow();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetParent(edit), w);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(editor->TextEntryStateNow(), IEditorWin::EntryEditing);

  SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  for (wchar_t ch : std::wstring(L"0x.8a")) SendMessageW(edit, WM_CHAR, ch, 0);  // x, a refused
  wchar_t typed[16] = {};
  GetWindowTextW(edit, typed, 16);
  EXPECT_STREQ(typed, L"0.8");
  SendMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(editor->TextEntryStateNow(), IEditorWin::EntryCommit);
  plug->log.clear();
  SendMessageW(w, WM_TIMER, IEditorWin::TimerId, 0);
  EXPECT_EQ(editor->TextEntryWindow(), nullptr);
  EXPECT_FALSE(IsWindow(edit));
  // The committed value is an edit gesture of its own.
  const std::vector<std::string> committed = {"begin 0", "perform 0 0.8000", "end 0"};
  EXPECT_EQ(plug->log, committed);

  // A press while editing only cancels; the next tick removes the box.
  editor->ShowTextEntry(knob, knob->GetTextStyle(), kKnobRect, "0.5", plug->ParamAt(0));
  edit = editor->TextEntryWindow();
  ASSERT_NE(edit, nullptr);
  plug->log.clear();
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 30));
  EXPECT_EQ(editor->TextEntryStateNow(), IEditorWin::EntryCancel);
  EXPECT_NE(GetCapture(), w);
  SendMessageW(w, WM_TIMER, IEditorWin::TimerId, 0);
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_TRUE(plug->log.empty());
}

// Keys for the menu's own modal loop, sent once it has opened.
void CALLBACK ChooseSecondEntry(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  HWND menuWindow = FindWindowW(L"#32768", nullptr);
  if (!menuWindow) return;
  for (WPARAM vk : {VK_DOWN, VK_DOWN, VK_RETURN}) {
    PostMessageW(menuWindow, WM_KEYDOWN, vk, 0);
    PostMessageW(menuWindow, WM_KEYUP, vk, 0);
  }
}

TEST_F(EditorWindow, PopupMenuAnswersTheChosenEntry) {
  Open();
  IPopupMenu menu;
  menu.AddItem("first");
  menu.AddSeparator();
  menu.AddItem("second", IPopupMenu::ItemChecked);
  menu.AddItem("third");
  SetTimer(nullptr, 0, 100, ChooseSecondEntry);
  IPopupMenu* chosen = editor->ShowPopupMenu(&menu, kKnobRect);
  ASSERT_EQ(chosen, &menu);
  EXPECT_EQ(menu.chosenItem, 2);
}

}  // namespace
