// The editor's graphics context made concrete for X11 (Linux hosts): a child
// window of the host's window, on an X connection of its own that lives as
// long as the window. Linux has no global message loop, so the host's run loop
// drives it: the connection's descriptor is registered as an event handler
// (every pending event is handled on each call) and a timer at the frame rate
// presents the dirty area, as the Win32 timer does. Exposures are answered
// from the off-screen bitmap. Errors on our connection come back to us as
// events and are dropped; a display that goes away only closes the window.
//
// Threads: everything here runs on the host's main thread, inside the host's
// run loop or the view's calls. No thread of our own, no wait on the host.
#pragma once

#ifndef _WIN32

#include <cstdint>
#include <vector>

#include "editor/IEditorHeadless.h"

struct xcb_connection_t;
namespace Vst3 {
class IRunLoop;
}

class IEditorX11 : public IEditorHeadless {
public:
  // Two presses of the left button closer than the desktop's double-click
  // time (its XSETTINGS "Net/DoubleClickTime") are a double click; the core
  // protocol knows none, so without a settings manager this one.
  static constexpr uint32_t kDoubleClickMs = 400;
  static constexpr int kDoubleClickSlop = 4;

  IEditorX11(IPluginCore* plug, int width, int height, int frameRate);
  ~IEditorX11() override;

  // [main thread] Copies rect of the screen bitmap to the window.
  bool PresentArea(const Rect& rect) override;
  bool HasWindow() const override { return window != 0; }
  const char* WindowType() const override { return "X11EmbedWindowID"; }
  // [main thread] hostRunLoop: the host's Vst3::IRunLoop, kept (with a
  // reference) for the next OpenEditorWindow.
  bool SetHostServices(void* hostRunLoop) override;
  // [main thread] parent: the host's X window ID. A second call replaces the
  // open window in its place and size. None without a run loop, unless idle-driven.
  void* OpenEditorWindow(void* parent) override;
  // [main thread] Unregisters from the run loop, destroys the window, closes
  // the connection; ends any gesture first.
  void CloseEditorWindow() override;
  void* WindowHandle() const override;

  // [main thread, from the run loop] Handles every pending event.
  void OnEvents();
  // [main thread, from the run loop] Ends a quiet wheel burst, presents the dirty area.
  void OnTimer();

  // [main thread] Hosts without a run loop (LV2 UIs) drive the window from
  // their idle callback instead: set before OpenEditorWindow, then Idle()
  // handles every pending event and, once per frame interval, OnTimer.
  void SetIdleDriven(bool on) { idleDriven = on; }
  void Idle();

  // Key codes handed to HandleKeyDown; -1 for a key symbol the editor does not map.
  static int MapKeySym(uint32_t keysym);

protected:
  // The window takes the size of a new content scale.
  void ScreenSizeChanged() override;

private:
  class RunLoopLink;

  bool ReadParentFormat();
  void ReadKeyboardMap();
  void ReadDoubleClickTime(int screenNumber);
  void HandleEvent(const void* event);
  // A press of a button of ours (wheel steps, clicks, double clicks) and of a key.
  void OnButtonPress(const void* event);
  void OnKeyPress(const void* event);
  void ConnectionLost();
  void Unregister();

  xcb_connection_t* connection = nullptr;
  uint32_t window = 0;
  uint32_t parentWindow = 0;
  uint32_t gc = 0;
  uint8_t depth = 0;
  bool lost = false;
  // Pixel layout of the window: shifts of the channels in a 32-bit pixel,
  // bits that must be set (alpha of a 32-bit visual), the server's byte order.
  int redShift = 16, greenShift = 8, blueShift = 0;
  uint32_t extraBits = 0;
  bool msbFirst = false;
  bool nativeLayout = true;
  uint32_t maxRequestBytes = 0;
  std::vector<uint8_t> rows;  // staging for put_image

  uint8_t minKeycode = 0;
  std::vector<uint32_t> keysyms;  // first symbol of every keycode from minKeycode

  Vst3::IRunLoop* hostLoop = nullptr;        // handed over for the next open
  Vst3::IRunLoop* registeredLoop = nullptr;  // the one our handlers are on
  RunLoopLink* link = nullptr;

  // The last press, for double clicks.
  uint32_t lastPressTime = 0;
  int lastPressButton = 0;
  int lastPressX = 0, lastPressY = 0;
  bool lastWasDouble = false;
  uint32_t doubleClickMs = kDoubleClickMs;

  bool idleDriven = false;
  int64_t lastTick = 0;
};

#endif  // !_WIN32
