// Helpers shared by the Windows editor tests: pumping the message queue, and
// the one top-level window each suite keeps (Wine without a window manager
// waits about two seconds for every visible top-level window that goes).
#pragma once

#include <windows.h>

namespace WindowTest {

// Dispatches messages for at least the given time.
inline void Pump(int milliseconds) {
  const DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (GetTickCount() - start < static_cast<DWORD>(milliseconds));
}

// Registers a window class with the given procedure and brush and opens one
// visible overlapped window of it.
inline HWND OpenSuiteFrame(const wchar_t* className, WNDPROC proc, int brush, const wchar_t* title, int x,
                           int y, int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(brush));
  RegisterClassW(&wc);
  return CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, width, height, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace WindowTest
