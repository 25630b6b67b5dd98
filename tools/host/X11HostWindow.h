// The host's side of an X11 editor for tests: a top-level window on a
// connection of the host's own, child windows to embed views in, and what a
// test needs to look at and drive the embedded window: its geometry and
// parent, its pixels (get_image), pointer and key input through XTest, and
// the key presses that reach the host's window. Linked only by tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace Host {

class X11HostWindow {
public:
  // A mapped top-level window at (x, y) with a grey background; none, with
  // a reason, when there is no display or no XTest.
  static std::unique_ptr<X11HostWindow> Open(int x, int y, int width, int height,
                                             std::string* error = nullptr);
  ~X11HostWindow();
  X11HostWindow(const X11HostWindow&) = delete;
  X11HostWindow& operator=(const X11HostWindow&) = delete;

  uint32_t Window() const { return top; }
  // A mapped grey child of parent (the top-level when 0).
  uint32_t CreateChild(int x, int y, int width, int height, uint32_t parent = 0);
  void Destroy(uint32_t window);
  // Waits until the server has handled everything sent so far.
  void Sync();

  struct Geometry {
    bool exists = false;
    uint32_t parent = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool mapped = false;
  };
  Geometry GeometryOf(uint32_t window);
  std::vector<uint32_t> Children(uint32_t window);
  // 0x00RRGGBB pixels of a window's area, row by row; empty when unreadable.
  std::vector<uint32_t> Pixels(uint32_t window, int width, int height);
  // A window position on the screen.
  void ToRoot(uint32_t window, int x, int y, int& rootX, int& rootY);
  void MoveWindow(uint32_t window, int x, int y);
  // Shows or hides a window (and with it what it contains).
  void SetMapped(uint32_t window, bool mapped);

  // XTest: the pointer to a position in window, buttons (4 and 5 are the
  // wheel), a key by its symbol.
  void PointerTo(uint32_t window, int x, int y);
  void Button(int button, bool press);
  void Click(int button) {
    Button(button, true);
    Button(button, false);
  }
  void Key(uint32_t keysym);
  // Only the press or the release (a modifier held over a click).
  void KeyPress(uint32_t keysym, bool press);
  // Acts as the desktop's settings manager (XSETTINGS on screen 0) offering
  // only "Net/DoubleClickTime"; answers the manager's window, whose
  // destruction ends it.
  uint32_t ServeDoubleClickTime(int milliseconds);
  // KeyPress events the top-level window has received so far.
  int KeyPressesReceived();

private:
  X11HostWindow() = default;
  xcb_connection_t* connection = nullptr;
  uint32_t root = 0;
  uint32_t top = 0;
  uint32_t grey = 0;
  int keyPresses = 0;
};

}  // namespace Host
