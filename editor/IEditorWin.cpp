/*
 * Runs the editor inside a Win32 child window. The window procedure finds the object stored with
 * the window and offers each message to a chain of group handlers, which turn window pixels into
 * editor coordinates before calling the shared mouse and paint code. A timer drives the periodic
 * work: it ticks the editor, finishes a text entry whose end another message has requested, and
 * repaints what is dirty. Opening, closing and destruction by the host share one window count that
 * decides when the window class comes and goes.
 */
#include "editor/IEditorWin.h"

#ifdef _WIN32

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/IControl.h"
#include "editor/IPopupMenu.h"
#include "editor/PngResource.h"
#include "editor/bitmap/SysBitmap.h"
#include "framework/IPluginCore.h"
#include "framework/IPluginParameter.h"

namespace {

// Windows of this module alive in the process; the class is registered while
// it is above zero. Only the user-interface thread changes it.
int openWindows = 0;

// Most characters read back from the box on commit; FinishTextEntry adds one place for the
// terminating NUL.
constexpr int kTextEntryReadMax = 32;

// Asks which module contains this function's own address. In a DLL loaded by a host, a plain
// GetModuleHandle(nullptr) would give the host's executable instead. The reference count stays
// unchanged, so the caller has nothing to free.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// The services below live in DLLs a host may never need for this editor;
// they are loaded on first use, so the module imports only the core system
// DLLs. A missing function answers as a cancelled dialog would.
template <class F>
F SystemFunction(const wchar_t* dll, const char* name) {
  // A DLL that is already loaded is used without taking another reference. One loaded here is not
  // freed again, so the returned pointer stays valid for later calls.
  HMODULE module = GetModuleHandleW(dll);
  if (!module) module = LoadLibraryW(dll);
  if (!module) return nullptr;
  // A failed lookup stays null through both casts, so callers must test the pointer before calling
  // it.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The key mask of a mouse message has no bit for Alt, so that one comes from the keyboard state,
// where a negative value means the key is down.
MouseMods ModsFromKeys(WPARAM keys) {
  MouseMods mods;
  mods.left = (keys & MK_LBUTTON) != 0;
  mods.right = (keys & MK_RBUTTON) != 0;
  mods.shift = (keys & MK_SHIFT) != 0;
  mods.ctrl = (keys & MK_CONTROL) != 0;
  mods.alt = GetKeyState(VK_MENU) < 0;
  return mods;
}

// Mouse coordinates are signed 16-bit values and go below zero when a captured drag leaves the
// window to the left or top. The word 0xFFF6 must become -10, not 65526.
int LowX(LPARAM lParam) { return static_cast<short>(LOWORD(lParam)); }
int HighY(LPARAM lParam) { return static_cast<short>(HIWORD(lParam)); }

COLORREF ToColorRef(const Colour& c) { return RGB(c.r, c.g, c.b); }

// Keeps the trailing separator, so a file name can be appended directly: "C:\a\b.dll" gives
// "C:\a\". A name without a separator gives an empty string.
std::string FolderOf(const char* path) {
  std::string s(path);
  size_t cut = s.find_last_of("\\/");
  if (cut == std::string::npos) return std::string();
  return s.substr(0, cut + 1);
}

std::string ModulePathFolder(HMODULE module) {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut short; it counts as a failure, since a cut path
  // could name the wrong folder.
  if (n == 0 || n >= MAX_PATH) return std::string();
  return FolderOf(path);
}

// The shell returns the path without a trailing backslash, unlike FolderOf, so callers must add
// one before a file name. Failure gives an empty string.
std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  auto getFolder = SystemFunction<decltype(&SHGetFolderPathA)>(L"shell32.dll", "SHGetFolderPathA");
  if (!getFolder || getFolder(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) {
    return std::string();
  }
  return std::string(path);
}

// Builds the Win32 menu of one IPopupMenu level; commands number the entries
// of every level in one flat table so the chosen one can be found again.
struct MenuEntry {
  // The level that owns the entry, and its index within that level with separators counted. The
  // pointer is not owned, so the table is good only while the menu lives.
  IPopupMenu* menu;
  int item;
};

// Recursion fills the table depth first. For item A, a submenu with B and C, then item D, the
// commands are A 1, B 2, C 3 and D 4; separators and the submenu's own line take none. The caller
// owns the returned menu.
HMENU BuildMenu(IPopupMenu* menu, std::vector<MenuEntry>& entries) {
  HMENU h = CreatePopupMenu();
  if (!h) return nullptr;
  for (int i = 0; i < menu->ItemCount(); ++i) {
    IPopupMenu::Item& item = menu->ItemAt(i);
    if (item.flags & IPopupMenu::ItemSeparator) {
      AppendMenuA(h, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    char text[300];
    // The visible number is the position in the level, separators included: after a separator at
    // index 2 the next item shows 4. Text that does not fit is cut to 299 bytes plus the NUL.
    switch (menu->numbering) {
      case IPopupMenu::NumberOneDigit:
        std::snprintf(text, sizeof text, "%1d: %s", i + 1, item.text.c_str());
        break;
      case IPopupMenu::NumberTwoDigits:
        std::snprintf(text, sizeof text, "%02d: %s", i + 1, item.text.c_str());
        break;
      case IPopupMenu::NumberThreeDigits:
        std::snprintf(text, sizeof text, "%03d: %s", i + 1, item.text.c_str());
        break;
      default: std::snprintf(text, sizeof text, "%s", item.text.c_str()); break;
    }
    UINT flags = MF_STRING;
    if (item.flags & IPopupMenu::ItemDisabled) flags |= MF_DISABLED;
    if (item.flags & IPopupMenu::ItemGrayed) flags |= MF_GRAYED;
    if (item.flags & IPopupMenu::ItemChecked) flags |= MF_CHECKED;
    if (item.subMenu) {
      HMENU sub = BuildMenu(item.subMenu.get(), entries);
      if (!sub) continue;
      AppendMenuA(h, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text);
    } else {
      entries.push_back({menu, i});
      AppendMenuA(h, flags, entries.size(), text);  // command = table position + 1
    }
  }
  return h;
}

// Question and answer of one EnumWindows search, handed over through its LPARAM; found stays null
// if nothing matches.
struct FindTopLevel {
  DWORD processId;
  const char* className;
  HWND found;
};

// TRUE goes on to the next window and FALSE ends the search, so the first match wins. The process
// is compared as well as the class, because a second running copy of the host has windows of the
// same class.
BOOL CALLBACK FindTopLevelProc(HWND hwnd, LPARAM lParam) {
  auto* find = reinterpret_cast<FindTopLevel*>(lParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != find->processId) return TRUE;
  char name[256] = {};
  GetClassNameA(hwnd, name, sizeof name);
  if (std::strcmp(name, find->className) != 0) return TRUE;
  find->found = hwnd;
  return FALSE;
}

// The colour dialog structure has no field for a title, so the caption travels in lCustData and is
// set once the dialog exists. Answering 0 leaves every message to the dialog's own handling.
UINT_PTR CALLBACK ColourHook(HWND dialog, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* cc = reinterpret_cast<CHOOSECOLORA*>(lParam);
    const char* caption = reinterpret_cast<const char*>(cc->lCustData);
    if (caption && *caption) SetWindowTextA(dialog, caption);
  }
  return 0;
}

}  // namespace

IEditorWin::IEditorWin(IPluginCore* plugin, int w, int h, int rate) : IEditor(plugin, w, h, rate) {}

IEditorWin::~IEditorWin() {
  // The base destructor cannot reach the window any more.
  CloseEditorWindow();
  // Deleted after the window is closed, because the edit control that uses the font goes with it.
  if (textEntryFont) DeleteObject(textEntryFont);
  if (textEntryBrush) DeleteObject(textEntryBrush);
}

int IEditorWin::OpenWindowCount() { return openWindows; }

// The window class is registered and unregistered under this handle, so it must stay the same
// while windows are open.
HINSTANCE IEditorWin::Instance() const {
  if (moduleInstance) return static_cast<HINSTANCE>(moduleInstance);
  return ThisModule();
}

// Gives the editor's key code: 0 to 4 for space and arrows, 5 to 14 for digits, 15 to 40 for
// letters, and named codes for the editing keys. '7' gives 12 and 'C' gives 17; a letter's virtual
// key is its capital whatever Shift does. With -1, OnKeyMessage leaves the key to the host.
int IEditorWin::MapVirtualKey(WPARAM key) {
  switch (key) {
    case VK_SPACE: return 0;
    case VK_UP: return 1;
    case VK_DOWN: return 2;
    case VK_LEFT: return 3;
    case VK_RIGHT: return 4;
    case VK_PRIOR: return KeyPageUp;
    case VK_NEXT: return KeyPageDown;
    case VK_HOME: return KeyHome;
    case VK_END: return KeyEnd;
    case VK_DELETE: return KeyDelete;
    case VK_BACK: return KeyBackspace;
    case VK_RETURN: return KeyReturn;
    case VK_ESCAPE: return KeyEscape;
    default: break;
  }
  if (key >= '0' && key <= '9') return 5 + static_cast<int>(key - '0');
  if (key >= 'A' && key <= 'Z') return 15 + static_cast<int>(key - 'A');
  return -1;
}

// Answers the new window, or null if it could not be created, in which case the count is taken
// back. A tooltip that fails to set up only turns tooltips off; the window stays usable.
void* IEditorWin::OpenEditorWindow(void* parentHandle) {
  HWND parent = static_cast<HWND>(parentHandle);
  int x = 0, y = 0, w = width, h = height;
  parentWindow = parent;
  if (window) {
    // The new window takes the old one's place. Client coordinates of the
    // parent, so a parent with a frame does not shift it.
    RECT old;
    if (GetWindowRect(window, &old)) {
      POINT topLeft{old.left, old.top};
      if (parent) ScreenToClient(parent, &topLeft);
      x = topLeft.x;
      y = topLeft.y;
      w = old.right - old.left;
      h = old.bottom - old.top;
    }
    // Comes after the rectangle has been read. It also lowers the count, so the class may be
    // unregistered here and registered again below.
    CloseEditorWindow();
  }

  HINSTANCE instance = Instance();
  if (openWindows++ == 0) {
    // A window the host destroyed under us could not take the class along;
    // register afresh so the class never outlives this module's code.
    UnregisterClassW(WindowClassName, instance);
    WNDCLASSW wc{};
    // Without this style a second quick press would arrive as another button-down, and
    // WM_LBUTTONDBLCLK would never come.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = WindowClassName;
    RegisterClassW(&wc);
  }

  // Still at the unscaled size means no replaced window supplied a different one, so the scaled
  // size is used. A different size taken from the old window is kept as measured.
  if (!window && w == width && h == height) {
    w = ScreenWidth();
    h = ScreenHeight();
  }
  // The last argument reaches WM_CREATE as lpCreateParams, which is how WindowProc learns the
  // object.
  HWND created = CreateWindowExW(0, WindowClassName, WindowTitle, WS_CHILD | WS_VISIBLE, x, y, w, h, parent,
                                 nullptr, instance, this);
  if (!created) {
    if (--openWindows == 0) UnregisterClassW(WindowClassName, instance);
    return nullptr;
  }
  window = created;
  MarkAllDirty();
  // Needs the window handle stored above, because it asks that window for its DPI.
  FollowWindowDpi();

  if (tooltipsEnabled) {
    // ICC_TAB_CLASSES covers the tooltip class along with the tab control.
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_TAB_CLASSES};
    auto initControls =
        SystemFunction<decltype(&InitCommonControlsEx)>(L"comctl32.dll", "InitCommonControlsEx");
    bool ok = initControls && initControls(&init) != FALSE;
    if (ok) {
      tooltipWindow =
          CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, instance, nullptr);
      ok = tooltipWindow != nullptr;
    }
    if (ok) {
      SetWindowPos(tooltipWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      // The whole window is one tool. TTF_SUBCLASS lets the tooltip watch the window's mouse
      // messages itself, and the text callback makes it ask through WM_NOTIFY, so OnTooltipMessage
      // can answer for the control under the mouse.
      TOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      ti.hwnd = window;
      ti.uId = reinterpret_cast<UINT_PTR>(window);
      ti.lpszText = LPSTR_TEXTCALLBACKW;
      ok = SendMessageW(tooltipWindow, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
    }
    if (!ok) {
      RemoveTooltip();
      tooltipsEnabled = false;
    }
  }
  return window;
}

// Also used when setup stopped halfway, with or without a tooltip window. A control index of -1
// stands for no control.
void IEditorWin::RemoveTooltip() {
  if (tooltipWindow) DestroyWindow(tooltipWindow);
  tooltipWindow = nullptr;
  tooltipShown = false;
  tooltipControl = -1;
}

// Does nothing without a window, so the destructor may call it after an explicit close.
void IEditorWin::CloseEditorWindow() {
  if (!window) return;
  FinishGestures();  // no gesture may outlive the window
  RemoveTooltip();
  RemoveTextEntry();  // its own procedure back first, so it cleans up after itself
  HWND closing = window;
  window = nullptr;  // WM_NCDESTROY then knows the destruction is ours
  DestroyWindow(closing);
  // Must follow DestroyWindow: Windows refuses to unregister a class that still has windows.
  if (--openWindows == 0) UnregisterClassW(WindowClassName, Instance());
}

// The host destroyed the window (its parent went first): forget it, so a later
// close never destroys a window that reuses the handle.
void IEditorWin::WindowGone() {
  FinishGestures();
  tooltipWindow = nullptr;  // owned by the window, so already gone with it
  tooltipShown = false;
  tooltipControl = -1;
  window = nullptr;
  textEntryWindow = nullptr;  // a child, gone before its parent
  textEntryProc = nullptr;
  textEntryControl = nullptr;
  textEntryParam = nullptr;
  textEntryState = EntryNone;
  --openWindows;  // the class is still in use by this window; it stays registered
}

// The rectangle serves as source and target alike, so the bitmap and the window use the same pixel
// coordinates. BeginPaint clips to the update region, which keeps the copy off the text box that
// OnTimer has validated. Without a window there is nothing to copy and the answer is still true.
bool IEditorWin::PresentArea(const Rect& rect) {
  if (!window) return true;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  const SysBitmap* screen = ScreenBitmap();
  if (dc && screen && screen->DeviceContext()) {
    BitBlt(dc, rect.left, rect.top, rect.Width(), rect.Height(), screen->DeviceContext(), rect.left, rect.top,
           SRCCOPY);
  }
  EndPaint(window, &ps);
  return true;
}

void IEditorWin::ScreenSizeChanged() {
  if (!window) return;
  // The zero position is ignored because of SWP_NOMOVE; only the size changes.
  SetWindowPos(window, nullptr, 0, 0, ScreenWidth(), ScreenHeight(),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RepaintAll();
}

// A host that sends no factor still runs on a high-density monitor when it is
// aware of each monitor's density: the window's own DPI tells the factor.
// GetDpiForWindow is looked up, so systems without it still load the module.
void IEditorWin::FollowWindowDpi() {
  if (!window || HostSetScale()) return;
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  auto getDpi = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  const UINT dpi = getDpi ? getDpi(window) : 0;
  // Zero means the function is missing or the call failed; the scale then stays as it is.
  if (dpi == 0) return;
  const double before = ContentScale();
  // 96 DPI is factor 1 and the result is held between 1 and 3: 144 gives 1.5, 72 gives 1 and 384
  // gives 3. The plug-in is asked to resize only if the scale really changed.
  if (!SetContentScale(std::min(3.0, std::max(1.0, dpi / 96.0)), false) || ContentScale() == before) return;
  if (plug) plug->ResizeEditor(ScreenWidth(), ScreenHeight());
}

// UpdateWindow sends WM_PAINT at once instead of leaving it to the message queue. FALSE skips
// erasing the background, since the bitmap is copied over it.
void IEditorWin::RepaintAll() {
  if (!window) return;
  RECT all{0, 0, ScreenWidth(), ScreenHeight()};
  InvalidateRect(window, &all, FALSE);
  UpdateWindow(window);
}

// The text box's messages only record that it should end; the box is removed here. That way it is
// not destroyed while its own procedure is still running.
void IEditorWin::OnTimer() {
  HandleTick();
  if (textEntryWindow && textEntryState != EntryNone) {
    FinishTextEntry();
    return;
  }
  Rect area;
  if (!CollectDirtyArea(area)) return;
  const Rect screen = ToScreen(area);
  RECT r{screen.left, screen.top, screen.right, screen.bottom};
  InvalidateRect(window, &r, FALSE);
  // Takes the box out of the region just invalidated, so painting leaves its pixels alone. With a
  // null source window, MapWindowPoints turns both corners from screen into client coordinates.
  if (textEntryWindow) {
    RECT entry;
    GetWindowRect(textEntryWindow, &entry);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&entry), 2);
    ValidateRect(window, &entry);
    textEntryState = EntryRepainted;
  }
  UpdateWindow(window);
}

LRESULT CALLBACK IEditorWin::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<IEditorWin*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self) {
      // The interval is whole milliseconds: a rate of 60 gives 1000 / 60 = 16.
      int rate = self->frameRate > 0 ? self->frameRate : 1;  // no division by zero
      SetTimer(hwnd, TimerId, static_cast<UINT>(1000 / rate), nullptr);
    }
    SetFocus(hwnd);
    return 0;
  }
  auto* self = reinterpret_cast<IEditorWin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_NCDESTROY && self && self->window == hwnd) self->WindowGone();
  // This holds before OpenEditorWindow has stored the handle and after it has been cleared, so
  // messages at both ends of the window's life get the default handling.
  if (!self || self->window != hwnd) return DefWindowProcW(hwnd, msg, wParam, lParam);
  try {
    return self->HandleMessage(hwnd, msg, wParam, lParam);
  } catch (...) {
    // Nothing may unwind into the host's message loop.
    return 0;
  }
}

LRESULT IEditorWin::HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // While the box has the focus the editor stays out of its way; only its
  // colour request is still answered.
  if (textEntryWindow && textEntryState == EntryEditing && msg != WM_CTLCOLOREDIT) {
    // The click only asks for the end and does not reach a control. With the state no longer
    // EntryEditing, timer messages pass again and the next tick removes the box.
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) {
      textEntryState = EntryCancel;
      return 0;
    }
    // Timer messages end here too, so ticks and repaints pause while the box is being edited.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  // Each group answers the messages it knows and leaves the rest to the next.
  LRESULT result = 0;
  // The first group that answers ends the chain. OnMouseMessage sets no result of its own and
  // relies on the 0 that OnWindowMessage has stored.
  if (OnWindowMessage(hwnd, msg, wParam, result) || OnMouseMessage(hwnd, msg, wParam, lParam) ||
      OnKeyMessage(hwnd, msg, wParam, lParam, result) || OnTooltipMessage(msg, lParam, result) ||
      OnTextEntryMessage(msg, wParam, lParam, result))
    return result;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool IEditorWin::OnWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_TIMER:
      if (wParam == TimerId) OnTimer();
      return true;

    case WM_PAINT: {
      RECT r;
      // The rectangle is read before any painting, because BeginPaint empties the update region.
      if (GetUpdateRect(hwnd, &r, FALSE)) {
        PaintArea(FromScreen(Rect(r.left, r.top, r.right, r.bottom)));
        // With no controls nothing was presented; the region must still go,
        // or the system keeps sending paint messages.
        ValidateRect(hwnd, &r);
      }
      return true;
    }

    case WM_CLOSE: CloseEditorWindow(); return true;

    case 0x02E3:  // WM_DPICHANGED_AFTERPARENT: the host moved to a monitor of another density
      FollowWindowDpi();
      return true;

    case WM_SETFOCUS:
    case WM_KILLFOCUS: return true;

    default: return false;
  }
}

bool IEditorWin::OnMouseMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (tooltipWindow && tooltipShown) {
        SendMessageW(tooltipWindow, TTM_POP, 0, 0);
        tooltipShown = false;
      }
      // ShowTextEntry refuses while a box exists, so a leftover one goes before the press is
      // handled; otherwise the pressed control could not open its own.
      if (textEntryWindow) {
        RemoveTextEntry();
        RepaintAll();
      }
      SetFocus(hwnd);
      if (msg == WM_RBUTTONDOWN) {
        // The right button takes no capture; a left drag keeps its own.
        MouseMods mods = ModsFromKeys(wParam);
        mods.left = false;
        mods.right = true;
        HandleMouseDown(FromScreenX(LowX(lParam)), FromScreenY(HighY(lParam)), mods);
        return true;
      }
      // Capture brings moves and the release here even from outside the window. It is taken before
      // the press is handled, so that a menu opened by the press can release it; the other way
      // round it would still be held after the menu.
      SetCapture(hwnd);
      {
        MouseMods mods = ModsFromKeys(wParam);
        // A right button held at the same time must not turn this press into a right click.
        mods.right = false;
        HandleMouseDown(FromScreenX(LowX(lParam)), FromScreenY(HighY(lParam)), mods);
      }
      return true;

    case WM_RBUTTONUP: return true;

    case WM_LBUTTONUP:
    case WM_MBUTTONUP: {
      // The gesture ends with the release itself; the capture change that
      // follows then finds nothing open.
      MouseMods mods = ModsFromKeys(wParam);
      mods.right = false;
      HandleMouseUp(FromScreenX(LowX(lParam)), FromScreenY(HighY(lParam)), mods);
      if (GetCapture() == hwnd) ReleaseCapture();
      return true;
    }

    case WM_CAPTURECHANGED:
      // The host or the system took the mouse mid-drag: the drag is over.
      if (reinterpret_cast<HWND>(lParam) != hwnd) CancelPress();
      return true;

    case WM_LBUTTONDBLCLK:
      // This message replaces the second button-down, so the capture has to be taken here as well
      // if the double click is accepted.
      if (HandleDoubleClick(FromScreenX(LowX(lParam)), FromScreenY(HighY(lParam)), ModsFromKeys(wParam)))
        SetCapture(hwnd);
      return true;

    case WM_MOUSEMOVE: {
      int x = FromScreenX(LowX(lParam)), y = FromScreenY(HighY(lParam));
      MouseMods mods = ModsFromKeys(wParam);
      // A drag needs the capture. A right press does not take it, so moving with only the right
      // button down does nothing.
      if (wParam & (MK_LBUTTON | MK_RBUTTON)) {
        if (GetCapture() == hwnd && !textEntryWindow) HandleMouseDrag(x, y, mods);
      } else if (HandleMouseOver(x, y, mods)) {
        // Windows drops a tracking request once it has been met, so it is made again on later
        // moves. Hovering is asked for only over a control, as it exists to show a tooltip.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, HOVER_DEFAULT};
        if (tooltipsEnabled && ControlIndexAt(x, y, true) >= 0) track.dwFlags |= TME_HOVER;
        TrackMouseEvent(&track);
      }
      return true;
    }

    case WM_MOUSEWHEEL: {
      if (textEntryWindow) {
        textEntryState = EntryCancel;
        return true;
      }
      // The wheel delta is signed and counts 120 per notch: 240 gives 2 and -120 gives -1.
      int notches = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
      RECT r;
      GetWindowRect(hwnd, &r);
      // Wheel positions come in screen coordinates, unlike those of the other mouse messages, so
      // the window's corner is subtracted before scaling.
      HandleMouseWheel(FromScreenX(LowX(lParam) - r.left), FromScreenY(HighY(lParam) - r.top),
                       ModsFromKeys(GET_KEYSTATE_WPARAM(wParam)), notches);
      return true;  // never scrolls the host
    }

    default: return false;
  }
}

bool IEditorWin::OnKeyMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (msg == WM_CHAR && EntryOpen()) {
    // The kit's own entry: Backspace, Return and Escape came as keys already.
    if (wParam >= 0x20 && wParam <= 0x7e) HandleTextInput(static_cast<char>(wParam));
    result = 0;
    return true;
  }
  if (msg != WM_KEYDOWN) return false;
  result = 0;
  int code = MapVirtualKey(wParam);
  if (code >= 0) {
    POINT p{0, 0};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    if (HandleKeyDown(p.x, p.y, code, GetKeyState(VK_SHIFT) < 0)) return true;
  }
  // Host shortcuts keep working while the editor has the focus.
  HWND root = GetAncestor(hwnd, GA_ROOT);
  // When this window is itself the top level, sending the key to the root would call this handler
  // again without end.
  if (root && root != hwnd) SendMessageW(root, msg, wParam, lParam);
  result = DefWindowProcW(hwnd, msg, wParam, lParam);
  return true;
}

bool IEditorWin::OnTooltipMessage(UINT msg, LPARAM lParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_MOUSEHOVER:
      if (tooltipWindow) {
        SendMessageW(tooltipWindow, TTM_POPUP, 0, 0);
        tooltipShown = true;
        tooltipControl = ControlIndexAt(FromScreenX(LowX(lParam)), FromScreenY(HighY(lParam)), true);
      }
      return true;

    case WM_MOUSELEAVE:
      if (tooltipWindow && tooltipShown) SendMessageW(tooltipWindow, TTM_POP, 0, 0);
      tooltipShown = false;
      tooltipControl = -1;
      HandleMouseOut();
      return true;

    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (!tooltipWindow || header->hwndFrom != tooltipWindow || header->code != TTN_GETDISPINFOW)
        return false;
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      // A tooltip with empty text is not shown, which is the answer when there is no control or it
      // has no tip.
      info->lpszText = const_cast<wchar_t*>(L"");
      IControl* c = ControlAt(tooltipControl);
      if (c && !c->Tooltip().empty()) {
        MultiByteToWideChar(CP_ACP, 0, c->Tooltip().c_str(), -1, tooltipText, kTooltipTextSize);
        // MultiByteToWideChar leaves the buffer without a NUL when the text does not fit, so the
        // last place is always closed. The buffer is a member because the tooltip reads it after
        // this handler has returned.
        tooltipText[kTooltipTextSize - 1] = 0;
        info->lpszText = tooltipText;
      }
      return true;
    }

    default: return false;
  }
}

bool IEditorWin::OnTextEntryMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (msg != WM_CTLCOLOREDIT || !textEntryWindow || reinterpret_cast<HWND>(lParam) != textEntryWindow ||
      !textEntryControl)
    return false;
  const TextStyle& style = textEntryControl->GetTextStyle();
  HDC dc = reinterpret_cast<HDC>(wParam);
  SetBkColor(dc, ToColorRef(style.entryBackground));
  SetTextColor(dc, ToColorRef(style.entryForeground));
  SetBkMode(dc, OPAQUE);
  // The brush fills the box behind the text colours set above. The system does not take it over,
  // so one brush is kept for repeated requests until ShowTextEntry drops it for the next box,
  // whose colour may differ.
  if (!textEntryBrush) textEntryBrush = CreateSolidBrush(ToColorRef(style.entryBackground));
  result = reinterpret_cast<LRESULT>(textEntryBrush);
  return true;
}

// --- text entry --------------------------------------------------------------

void IEditorWin::ShowTextEntry(IControl* control, const TextStyle& style, const Rect& rect, const char* text,
                               IPluginParameter* param) {
  if (!window || !control || textEntryWindow) return;  // one at a time

  DWORD align = ES_CENTER;
  if (style.align == AlignNear) align = ES_LEFT;
  if (style.align == AlignFar) align = ES_RIGHT;
  HWND edit =
      CreateWindowExA(0, "EDIT", text ? text : "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | align, rect.left,
                      rect.top, rect.Width() + 1, rect.Height() + 1, window, nullptr, Instance(), nullptr);
  if (!edit) return;

  // RemoveTextEntry leaves the font and brush alone, so those of the previous box are released
  // here.
  if (textEntryFont) DeleteObject(textEntryFont);
  textEntryFont =
      CreateFontA(style.size, 0, 0, 0, (style.style & StyleBold) ? FW_BOLD : FW_NORMAL,
                  (style.style & StyleItalic) ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, style.face);
  if (textEntryBrush) {
    DeleteObject(textEntryBrush);
    textEntryBrush = nullptr;
  }
  if (textEntryFont) SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(textEntryFont), 0);

  // These fields come before the procedure is swapped and the focus set. TextEntryProc passes over
  // any window that is not textEntryWindow, and the SetFocus at the end must reach it to move the
  // state from EntryNone to EntryEditing.
  textEntryWindow = edit;
  textEntryControl = control;
  textEntryParam = param;
  textEntryState = EntryNone;
  SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  textEntryProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TextEntryProc)));
  // Everything is selected, so the first key typed replaces the old text.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SendMessageW(edit, EM_LIMITTEXT, static_cast<WPARAM>(control->TextEntryLength()), 0);
  SetFocus(edit);
}

LRESULT CALLBACK IEditorWin::TextEntryProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<IEditorWin*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self || self->textEntryWindow != hwnd || !self->textEntryProc) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  switch (msg) {
    // Both focus messages go on to the edit control after the state is set, since it needs them to
    // show and hide its caret.
    case WM_SETFOCUS: self->textEntryState = EntryEditing; break;
    case WM_KILLFOCUS: self->textEntryState = EntryCancel; break;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        self->textEntryState = EntryCommit;
        return 0;
      }
      break;
    case WM_CHAR: {
      if (wParam == '\r' || wParam == '\n') return 0;  // the Enter above, swallowed
      if (wParam == VK_BACK) break;
      // A parameter accepts only digits and signs, and a continuous one the point as well: typing
      // "-12.5" stays so there but becomes "-125" for other kinds. Without a parameter any text is
      // let through.
      bool ok = (wParam >= '0' && wParam <= '9') || wParam == '-' || wParam == '+';
      if (self->textEntryParam && self->textEntryParam->Kind() == kParamContinuous) {
        ok = ok || wParam == '.';
      }
      if (self->textEntryParam && !ok) return 0;
      break;
    }
    default: break;
  }
  return CallWindowProcW(self->textEntryProc, hwnd, msg, wParam, lParam);
}

// Drops the box without using its text; whoever wants the text must read it first.
void IEditorWin::RemoveTextEntry() {
  if (!textEntryWindow) return;
  HWND edit = textEntryWindow;
  textEntryWindow = nullptr;  // the focus change below must not reach the state
  if (textEntryProc) SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(textEntryProc));
  textEntryProc = nullptr;
  DestroyWindow(edit);
  textEntryControl = nullptr;
  textEntryParam = nullptr;
  textEntryState = EntryNone;
}

void IEditorWin::FinishTextEntry() {
  switch (textEntryState) {
    case EntryCancel:
      RemoveTextEntry();
      RepaintAll();
      break;
    case EntryCommit: {
      char text[kTextEntryReadMax + 1] = {};
      GetWindowTextA(textEntryWindow, text, kTextEntryReadMax + 1);
      // Copied out because RemoveTextEntry clears both fields. The commit then runs with the box
      // already gone, so nothing blocks a new entry.
      IControl* control = textEntryControl;
      IPluginParameter* param = textEntryParam;
      RemoveTextEntry();
      CommitTextEntry(control, param, text);
      RepaintAll();
      break;
    }
    // EntryRepainted, set by OnTimer after painting around the box, ends here: this tick only
    // resets the state, and the next one may paint again.
    default: textEntryState = EntryNone; break;
  }
}

// Acts at once, unlike EntryCancel, which waits for the next tick.
void IEditorWin::CancelTextEntry() {
  if (!textEntryWindow) return;
  RemoveTextEntry();
  RepaintAll();
}

// --- pop-up menu ---------------------------------------------------------------

IPopupMenu* IEditorWin::ShowPopupMenu(IPopupMenu* menu, const Rect& rect) {
  if (!window || !menu) return nullptr;
  // If this window holds the mouse, the release sends WM_CAPTURECHANGED straight away, so
  // CancelPress has ended the drag before DropCapture runs.
  ReleaseCapture();
  DropCapture();

  std::vector<MenuEntry> entries;
  HMENU h = BuildMenu(menu, entries);
  if (!h) return nullptr;
  POINT at{rect.left, rect.bottom};
  ClientToScreen(window, &at);
  IPopupMenu* chosen = nullptr;
  // The menu runs its own message loop, so timer ticks go on while it is open. Without
  // TPM_RETURNCMD the choice is posted as WM_COMMAND and is fetched from the queue right after.
  if (TrackPopupMenu(h, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, window, nullptr)) {
    MSG m;
    if (PeekMessageW(&m, window, WM_COMMAND, WM_COMMAND, PM_REMOVE) && HIWORD(m.wParam) == 0) {
      size_t command = LOWORD(m.wParam);
      // Commands start at 1, so command 3 is entries[2]. The answer is the level that holds the
      // item, which may be a submenu, with chosenItem as the index in that level.
      if (command >= 1 && command <= entries.size()) {
        chosen = entries[command - 1].menu;
        chosen->chosenItem = entries[command - 1].item;
      }
    }
  }
  // Destroying the top menu also destroys the submenus attached to it.
  DestroyMenu(h);
  RepaintAll();
  return chosen;
}

// --- other platform services ------------------------------------------------

HWND IEditorWin::FindTopLevelWindow() {
  // The parent's root window is the first choice, and its class and process are remembered. If the
  // parent is missing or gone, that class name is used to search the top-level windows.
  if (parentWindow) {
    HWND root = GetAncestor(parentWindow, GA_ROOT);
    if (root) {
      topLevelWindow = root;
      processId = GetCurrentProcessId();
      char name[256] = {};
      GetClassNameA(root, name, sizeof name);
      topLevelClassName = name;
      return root;
    }
  }
  if (!topLevelClassName.empty()) {
    FindTopLevel find{processId ? processId : GetCurrentProcessId(), topLevelClassName.c_str(), nullptr};
    EnumWindows(FindTopLevelProc, reinterpret_cast<LPARAM>(&find));
    topLevelWindow = find.found;
  }
  return topLevelWindow;
}

// Takes the flags of MessageBox and answers the id of the button pressed, such as IDYES.
int IEditorWin::ShowMessage(const char* text, const char* caption, int type) {
  return MessageBoxA(FindTopLevelWindow(), text ? text : "", caption ? caption : "", static_cast<UINT>(type));
}

// ShowCursor counts its calls, so a second hide would need a second show; the flag keeps the pair
// balanced.
void IEditorWin::HideCursor() {
  if (cursorHidden) return;
  GetCursorPos(&cursorPosition);
  ShowCursor(FALSE);
  cursorHidden = true;
}

void IEditorWin::RestoreCursor() {
  if (!cursorHidden) return;
  // Moved back while still hidden, so the pointer reappears where it vanished without a visible
  // jump.
  SetCursorPos(cursorPosition.x, cursorPosition.y);
  ShowCursor(TRUE);
  cursorHidden = false;
}

std::unique_ptr<MemBitmap> IEditorWin::LoadPngResource(int resourceId, const char* name) {
  return LoadPngFromModule(Instance(), resourceId, name);
}

// A null module stands for the executable of the process, which is the host.
std::string IEditorWin::HostFolder() { return ModulePathFolder(nullptr); }
std::string IEditorWin::ModuleFolder() { return ModulePathFolder(Instance()); }
std::string IEditorWin::DesktopFolder() { return ShellFolder(CSIDL_DESKTOP); }
std::string IEditorWin::LocalAppDataFolder() { return ShellFolder(CSIDL_LOCAL_APPDATA); }

bool IEditorWin::ChooseFile(bool saveDialog, const char* extensions, const char* startFolder,
                            std::string& chosenFile, std::string& chosenFolder) {
  // Filter "*.a;*.b" shown under the same text, double-NUL terminated.
  std::string patterns;
  // "wav aiff" becomes "*.wav;*.aiff"; extra spaces are skipped.
  if (extensions) {
    const char* p = extensions;
    while (*p) {
      while (*p == ' ') ++p;
      const char* start = p;
      while (*p && *p != ' ') ++p;
      if (p > start) {
        if (!patterns.empty()) patterns += ';';
        patterns += "*.";
        patterns.append(start, static_cast<size_t>(p - start));
      }
    }
  }
  if (patterns.empty()) patterns = "*.*";
  // The NULs are added as single characters, since a C string would end at the first one.
  std::string filter = patterns + '\0' + patterns + '\0' + '\0';

  std::string folder = (startFolder && *startFolder) ? startFolder : DesktopFolder();
  char file[MAX_PATH] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  // The structure holds only pointers, so filter, folder and file must live until the dialog has
  // returned.
  ofn.hwndOwner = window;
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder.c_str();
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_EXPLORER;
  BOOL ok;
  if (saveDialog) {
    ofn.Flags |= OFN_OVERWRITEPROMPT;
    auto dialog = SystemFunction<decltype(&GetSaveFileNameA)>(L"comdlg32.dll", "GetSaveFileNameA");
    ok = dialog && dialog(&ofn);
  } else {
    ofn.Flags |= OFN_FILEMUSTEXIST;
    auto dialog = SystemFunction<decltype(&GetOpenFileNameA)>(L"comdlg32.dll", "GetOpenFileNameA");
    ok = dialog && dialog(&ofn);
  }
  if (!ok) return false;
  // Written only after success, so a cancelled dialog leaves the caller's strings as they were.
  // The folder ends with its separator.
  chosenFile = file;
  chosenFolder = FolderOf(file);
  return true;
}

bool IEditorWin::ChooseColour(Colour& colour, const char* caption) {
  // The dialog needs room for 16 custom colours. They are kept with the editor, so colours the
  // user mixes are there next time; they start white.
  if (!customColours) {
    customColours.reset(new COLORREF[16]);
    for (int i = 0; i < 16; ++i) customColours[i] = RGB(255, 255, 255);
  }
  CHOOSECOLORA cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = window;
  cc.rgbResult = ToColorRef(colour);
  cc.lpCustColors = customColours.get();
  // CC_RGBINIT makes the dialog start at the current colour, and CC_ENABLEHOOK is needed for
  // ColourHook to run and set the caption.
  cc.Flags = CC_FULLOPEN | CC_RGBINIT | CC_ENABLEHOOK;
  cc.lpfnHook = ColourHook;
  cc.lCustData = reinterpret_cast<LPARAM>(caption);
  auto dialog = SystemFunction<decltype(&ChooseColorA)>(L"comdlg32.dll", "ChooseColorA");
  if (!dialog || !dialog(&cc)) return false;
  colour.r = GetRValue(cc.rgbResult);
  colour.g = GetGValue(cc.rgbResult);
  colour.b = GetBValue(cc.rgbResult);
  return true;
}

bool IEditorWin::OpenInBrowser(const char* url, const char* confirmText, const char* caption,
                               const char* errorText) {
  if (!url) return false;
  // Without a confirm text the question is skipped; any answer but Yes stops here.
  if (confirmText && *confirmText && ShowMessage(confirmText, caption, MB_YESNO) != IDYES) {
    return false;
  }
  DWORD flags = 0;
  auto connected =
      SystemFunction<decltype(&InternetGetConnectedState)>(L"wininet.dll", "InternetGetConnectedState");
  auto open = SystemFunction<decltype(&ShellExecuteA)>(L"shell32.dll", "ShellExecuteA");
  if (connected && open && connected(&flags, 0)) {
    auto result = reinterpret_cast<INT_PTR>(open(window, "open", url, nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteA reports success with a value above 32; lower values are error codes.
    return result > 32;
  }
  if (errorText && *errorText) ShowMessage(errorText, caption, MB_OK);
  return false;
}

#endif  // _WIN32
