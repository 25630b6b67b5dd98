// The editor's graphics context made concrete for Win32: a borderless child
// window inside the host's window. Its window procedure turns messages into the
// IEditor handler calls, a timer (frameRate ticks per second) repaints the
// dirty area, and painting copies the invalidated rectangle of the off-screen
// DIB section to the screen. It also carries the platform services that other
// editors built on the framework use (text entry, pop-up menu, tooltips,
// message box, file and colour dialogs, browser, folders).
//
// Threads: everything here runs on the host's user-interface thread; the
// process-wide count of open editor windows is changed only there.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <memory>
#include <string>

#include "editor/IEditor.h"

class IEditorWin : public IEditor {
public:
  // Win32 names of this window; a host or test may look them up.
  static constexpr const wchar_t* WindowClassName = L"PluginEditorWndClass";
  static constexpr const wchar_t* WindowTitle = L"Plugin Editor";
  static constexpr UINT_PTR TimerId = 2;

  IEditorWin(IPluginCore* plug, int width, int height, int frameRate);
  ~IEditorWin() override;

  // [main thread] Plain copy of rect from drawBitmap to the window.
  bool PresentArea(const Rect& rect) override;
  // [main thread] Drops an open text box without committing it.
  void CancelTextEntry() override;
  bool HasWindow() const override { return window != nullptr; }
  // [main thread] Message box owned by the host's top-level window.
  int ShowMessage(const char* text, const char* caption, int type) override;
  // [main thread] Tracks a Win32 pop-up menu at rect's bottom-left corner.
  IPopupMenu* ShowPopupMenu(IPopupMenu* menu, const Rect& rect) override;
  // [main thread] An EDIT box over rect; committed at a later timer tick.
  void ShowTextEntry(IControl* control, const TextStyle& style, const Rect& rect, const char* text,
                     IPluginParameter* param) override;
  const char* WindowType() const override { return "HWND"; }
  std::string HostFolder() override;
  std::string ModuleFolder() override;
  std::string DesktopFolder() override;
  std::string LocalAppDataFolder() override;
  bool ChooseFile(bool saveDialog, const char* extensions, const char* startFolder, std::string& chosenFile,
                  std::string& chosenFolder) override;
  bool ChooseColour(Colour& colour, const char* caption) override;
  bool OpenInBrowser(const char* url, const char* confirmText, const char* caption,
                     const char* errorText) override;
  // [main thread] A second call replaces the open window in its place and size.
  void* OpenEditorWindow(void* parent) override;
  // [main thread]
  void CloseEditorWindow() override;
  void* WindowHandle() const override { return window; }
  void HideCursor() override;
  void RestoreCursor() override;
  // [main thread] From the "PNG" resources of the plug-in module.
  std::unique_ptr<MemBitmap> LoadPngResource(int resourceId, const char* name) override;

  // Text entry states.
  enum TextEntryState {
    EntryNone = 0,
    EntryEditing = 1,
    EntryRepainted = 2,
    EntryCancel = 3,
    EntryCommit = 4
  };
  // [main thread] For tests and hosts that inspect an open value entry.
  HWND TextEntryWindow() const { return textEntryWindow; }
  int TextEntryStateNow() const { return textEntryState; }

  // Key codes handed to HandleKeyDown; -1 for a key the editor does not map.
  static int MapVirtualKey(WPARAM virtualKey);
  // Process-wide number of open editor windows of this module.
  static int OpenWindowCount();

protected:
  // The window takes the size of a new content scale.
  void ScreenSizeChanged() override;

private:
  // Without a factor from the host: the window's monitor density.
  void FollowWindowDpi();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK TextEntryProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  // One group of messages each: true when the message was answered (with
  // result, where it has one); false leaves it to the next group.
  bool OnWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LRESULT& result);
  bool OnMouseMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool OnKeyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  bool OnTooltipMessage(UINT msg, LPARAM lParam, LRESULT& result);
  bool OnTextEntryMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void OnTimer();
  void FinishTextEntry();
  void RemoveTextEntry();
  void RepaintAll();
  void WindowGone();
  void RemoveTooltip();
  HWND FindTopLevelWindow();
  HINSTANCE Instance() const;

  HWND window = nullptr;
  HWND textEntryWindow = nullptr;
  HWND tooltipWindow = nullptr;
  IControl* textEntryControl = nullptr;
  IPluginParameter* textEntryParam = nullptr;
  WNDPROC textEntryProc = nullptr;
  int textEntryState = EntryNone;
  bool tooltipShown = false;
  int tooltipControl = -1;
  std::unique_ptr<COLORREF[]> customColours;
  DWORD processId = 0;
  HWND parentWindow = nullptr;
  HWND topLevelWindow = nullptr;
  std::string topLevelClassName;

  // The text box's font and colour brush, and where a hidden pointer was.
  HFONT textEntryFont = nullptr;
  HBRUSH textEntryBrush = nullptr;
  bool cursorHidden = false;
  POINT cursorPosition{0, 0};
  static constexpr int kTooltipTextSize = 256;
  wchar_t tooltipText[kTooltipTextSize] = {};
};

#endif  // _WIN32
