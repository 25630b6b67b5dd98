#include "editor/vst3/IEditorX11.h"

#ifndef _WIN32

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "editor/bitmap/SysBitmap.h"
#include "framework/vst3/sdk/Vst3View.h"

using Vst3::FUnknown;
using Vst3::IEventHandler;
using Vst3::IRunLoop;
using Vst3::ITimerHandler;

// What the host's run loop holds: it may keep its references a little past
// our window, so the calls reach the editor only while it is attached.
class IEditorX11::RunLoopLink : public IEventHandler, public ITimerHandler {
public:
  explicit RunLoopLink(IEditorX11* editor) : owner(editor) {}
  void Detach() { owner = nullptr; }

  Vst3::tresult ORU_VST3_CALL queryInterface(const Vst3::TUID iid, void** obj) override {
    if (obj == nullptr) return Vst3::kInvalidArgument;
    *obj = nullptr;
    if (FUnknown::kIid.Matches(iid) || IEventHandler::kIid.Matches(iid)) {
      *obj = static_cast<IEventHandler*>(this);
    } else if (ITimerHandler::kIid.Matches(iid)) {
      *obj = static_cast<ITimerHandler*>(this);
    } else {
      return Vst3::kNoInterface;
    }
    addRef();
    return Vst3::kResultOk;
  }
  Vst3::uint32 ORU_VST3_CALL addRef() override { return ++refs; }
  Vst3::uint32 ORU_VST3_CALL release() override {
    const Vst3::uint32 left = --refs;
    if (left == 0) delete this;
    return left;
  }
  void ORU_VST3_CALL onFDIsSet(int) override {
    try {
      if (owner) owner->OnEvents();
    } catch (...) {
      // Nothing may unwind into the host's run loop.
    }
  }
  void ORU_VST3_CALL onTimer() override {
    try {
      if (owner) owner->OnTimer();
    } catch (...) {
    }
  }

private:
  virtual ~RunLoopLink() = default;
  std::atomic<Vst3::uint32> refs{1};
  IEditorX11* owner;
};

namespace {

int LowestBit(uint32_t mask) {
  int shift = 0;
  while (shift < 32 && !(mask & (1u << shift))) ++shift;
  return shift;
}

MouseMods ModsFromState(uint16_t state) {
  MouseMods mods;
  mods.left = (state & XCB_BUTTON_MASK_1) != 0;
  mods.right = (state & XCB_BUTTON_MASK_3) != 0;
  mods.shift = (state & XCB_MOD_MASK_SHIFT) != 0;
  mods.ctrl = (state & XCB_MOD_MASK_CONTROL) != 0;
  mods.alt = (state & XCB_MOD_MASK_1) != 0;
  return mods;
}

// The character a key symbol types into an entry, or 0: Latin-1's printable
// ASCII keeps its code; the keypad's digits, point and signs map to theirs.
char TypedChar(uint32_t keysym) {
  if (keysym >= 0x20 && keysym <= 0x7e) return static_cast<char>(keysym);
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return static_cast<char>('0' + (keysym - 0xffb0));
  switch (keysym) {
    case 0xffae: return '.';
    case 0xffac: return ',';
    case 0xffad: return '-';
    case 0xffab: return '+';
    default: return 0;
  }
}

}  // namespace

IEditorX11::IEditorX11(IPluginCore* plugin, int w, int h, int rate) : IEditorHeadless(plugin, w, h, rate) {}

IEditorX11::~IEditorX11() {
  CloseEditorWindow();
  if (hostLoop) hostLoop->release();
}

int IEditorX11::MapKeySym(uint32_t keysym) {
  switch (keysym) {
    case 0x0020: return 0;            // space
    case 0xff52: return 1;            // Up
    case 0xff54: return 2;            // Down
    case 0xff51: return 3;            // Left
    case 0xff53: return 4;            // Right
    case 0xff55: return KeyPageUp;    // Prior
    case 0xff56: return KeyPageDown;  // Next
    case 0xff50: return KeyHome;
    case 0xff57: return KeyEnd;
    case 0xffff: return KeyDelete;
    case 0xff08: return KeyBackspace;
    case 0xff0d:                    // Return
    case 0xff8d: return KeyReturn;  // KP_Enter
    case 0xff1b: return KeyEscape;
    default: break;
  }
  if (keysym >= '0' && keysym <= '9') return 5 + static_cast<int>(keysym - '0');
  if (keysym >= 'A' && keysym <= 'Z') return 15 + static_cast<int>(keysym - 'A');
  if (keysym >= 'a' && keysym <= 'z') return 15 + static_cast<int>(keysym - 'a');
  return -1;
}

bool IEditorX11::SetHostServices(void* hostRunLoop) {
  auto* loop = static_cast<IRunLoop*>(hostRunLoop);
  if (loop) loop->addRef();
  if (hostLoop) hostLoop->release();
  hostLoop = loop;
  return loop != nullptr;
}

void* IEditorX11::WindowHandle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

void* IEditorX11::OpenEditorWindow(void* parentHandle) {
  IRunLoop* loop = std::exchange(hostLoop, nullptr);  // its reference is ours now
  int16_t x = 0, y = 0;
  uint16_t w = static_cast<uint16_t>(ScreenWidth()), h = static_cast<uint16_t>(ScreenHeight());
  if (window && connection && !lost) {
    // The new window takes the old one's place in its parent.
    xcb_get_geometry_reply_t* g =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (g) {
      x = g->x;
      y = g->y;
      w = g->width;
      h = g->height;
      std::free(g);
    }
  }
  CloseEditorWindow();
  if (!loop && !idleDriven) return nullptr;
  parentWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parentHandle));

  connection = xcb_connect(nullptr, nullptr);
  bool ok = parentWindow != 0 && xcb_connection_has_error(connection) == 0 && ReadParentFormat();
  if (ok) {
    window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION |
                            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_LEAVE_WINDOW;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, parentWindow, x, y, w, h, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    ReadKeyboardMap();
    xcb_map_window(connection, window);
    xcb_flush(connection);

    if (loop) {
      link = new RunLoopLink(this);
      registeredLoop = loop;
      loop = nullptr;
      const int fd = xcb_get_file_descriptor(connection);
      const auto interval = static_cast<Vst3::uint64>(1000 / (frameRate > 0 ? frameRate : 25));
      ok = registeredLoop->registerEventHandler(link, fd) == Vst3::kResultOk &&
           registeredLoop->registerTimer(link, interval) == Vst3::kResultOk;
    }
  }
  if (!ok) {
    if (loop) loop->release();
    CloseEditorWindow();
    return nullptr;
  }
  MarkAllDirty();
  return WindowHandle();
}

// The parent's depth and visual decide the pixel layout of our window, which
// copies both from it.
bool IEditorX11::ReadParentFormat() {
  xcb_get_geometry_reply_t* g =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parentWindow), nullptr);
  xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, parentWindow), nullptr);
  bool found = false;
  if (g && a) {
    depth = g->depth;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    int bitsPerPixel = 0;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
      if (f.data->depth == depth) bitsPerPixel = f.data->bits_per_pixel;
    }
    int screenNumber = 0;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s), ++screenNumber) {
      if (s.data->root == g->root) break;
    }
    ReadDoubleClickTime(screenNumber);
    for (auto s = xcb_setup_roots_iterator(setup); s.rem && !found; xcb_screen_next(&s)) {
      for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem && !found; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
          if (v.data->visual_id != a->visual) continue;
          const xcb_visualtype_t& t = *v.data;
          // 8 bits per channel in 32-bit pixels, as every true-colour screen has.
          found = bitsPerPixel == 32 && t.bits_per_rgb_value == 8 &&
                  (t._class == XCB_VISUAL_CLASS_TRUE_COLOR || t._class == XCB_VISUAL_CLASS_DIRECT_COLOR);
          redShift = LowestBit(t.red_mask);
          greenShift = LowestBit(t.green_mask);
          blueShift = LowestBit(t.blue_mask);
          extraBits = ~(t.red_mask | t.green_mask | t.blue_mask);
          break;
        }
      }
    }
  }
  std::free(g);
  std::free(a);
  // drawBitmap's bytes are blue, green, red, alpha: a 32-bit value with red
  // at bit 16 in the server's order when it is little-endian.
  nativeLayout = !msbFirst && redShift == 16 && greenShift == 8 && blueShift == 0;
  maxRequestBytes = xcb_get_maximum_request_length(connection) * 4;
  return found;
}

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

// An integer setting of an XSETTINGS property, or -1.
int64_t SettingsInteger(const uint8_t* p, size_t size, const char* wanted) {
  if (size < 12) return -1;
  const bool msb = p[0] == 1;
  auto card16 = [&](size_t at) { return msb ? (p[at] << 8 | p[at + 1]) : (p[at] | p[at + 1] << 8); };
  auto card32 = [&](size_t at) {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b)
      v |= static_cast<uint32_t>(p[at + static_cast<size_t>(b)]) << (msb ? 24 - 8 * b : 8 * b);
    return v;
  };
  auto padded = [](size_t n) { return (n + 3) & ~static_cast<size_t>(3); };
  const uint32_t count = card32(8);
  size_t at = 12;
  for (uint32_t i = 0; i < count && at + 4 <= size; ++i) {
    const int type = p[at];
    const size_t nameLength = static_cast<size_t>(card16(at + 2));
    const size_t name = at + 4;
    at = name + padded(nameLength) + 4;  // the name, then its last-change serial
    if (at > size) return -1;
    size_t valueSize = 0;
    if (type == 0)
      valueSize = 4;
    else if (type == 1 && at + 4 <= size)
      valueSize = 4 + padded(card32(at));
    else if (type == 2)
      valueSize = 8;
    else
      return -1;
    if (at + valueSize > size) return -1;
    if (type == 0 && nameLength == std::strlen(wanted) && std::memcmp(p + name, wanted, nameLength) == 0)
      return static_cast<int32_t>(card32(at));
    at += valueSize;
  }
  return -1;
}

}  // namespace

void IEditorX11::ReadDoubleClickTime(int screenNumber) {
  doubleClickMs = kDoubleClickMs;
  const xcb_atom_t selection = Atom(connection, "_XSETTINGS_S" + std::to_string(screenNumber));
  const xcb_atom_t settings = Atom(connection, "_XSETTINGS_SETTINGS");
  if (selection == XCB_ATOM_NONE || settings == XCB_ATOM_NONE) return;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  const xcb_window_t manager = owner ? owner->owner : XCB_NONE;
  std::free(owner);
  if (manager == XCB_NONE) return;
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, manager, settings, settings, 0, 16384), nullptr);
  if (!property) return;
  const int64_t ms =
      SettingsInteger(static_cast<const uint8_t*>(xcb_get_property_value(property)),
                      static_cast<size_t>(xcb_get_property_value_length(property)), "Net/DoubleClickTime");
  std::free(property);
  if (ms > 0 && ms <= 5000) doubleClickMs = static_cast<uint32_t>(ms);
}

void IEditorX11::ReadKeyboardMap() {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  minKeycode = setup->min_keycode;
  const int count = setup->max_keycode - setup->min_keycode + 1;
  keysyms.clear();
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, minKeycode, static_cast<uint8_t>(count)), nullptr);
  if (!map) return;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int per = map->keysyms_per_keycode;
  if (per > 0 && xcb_get_keyboard_mapping_keysyms_length(map) >= count * per) {
    for (int k = 0; k < count; ++k) keysyms.push_back(syms[k * per]);
  }
  std::free(map);
}

void IEditorX11::Unregister() {
  if (registeredLoop) {
    if (link) {
      registeredLoop->unregisterEventHandler(link);
      registeredLoop->unregisterTimer(link);
    }
    registeredLoop->release();
    registeredLoop = nullptr;
  }
  if (link) {
    link->Detach();
    link->release();
    link = nullptr;
  }
}

void IEditorX11::CloseEditorWindow() {
  FinishGestures();  // no gesture may outlive the window
  Unregister();
  if (connection) {
    if (window && !lost) {
      xcb_free_gc(connection, gc);
      xcb_destroy_window(connection, window);
      // One round trip to the server (not to the host): the window is gone
      // before the host goes on, whichever connection it looks through.
      std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_disconnect(connection);
    connection = nullptr;
  }
  window = 0;
  gc = 0;
  lost = false;
  lastPressButton = 0;
  if (hostLoop) {
    hostLoop->release();  // nothing of the host's is kept once the view is removed
    hostLoop = nullptr;
  }
}

// The display went away: the descriptor would stay readable for ever, so the
// handlers leave the run loop now; the window is gone with the display.
void IEditorX11::ConnectionLost() {
  lost = true;
  FinishGestures();
  window = 0;
  Unregister();
}

void IEditorX11::OnEvents() {
  if (!connection || lost) return;
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
    HandleEvent(event);
    std::free(event);
    if (!connection) return;
  }
  if (xcb_connection_has_error(connection)) ConnectionLost();
}

void IEditorX11::Idle() {
  OnEvents();
  const int64_t now = NowMilliseconds();
  if (now - lastTick >= 1000 / (frameRate > 0 ? frameRate : 25)) {
    lastTick = now;
    OnTimer();
  }
}

void IEditorX11::OnTimer() {
  // Events read while waiting for a reply sit in the queue with nothing to
  // read on the descriptor; take them here too.
  OnEvents();
  if (!connection || lost) return;
  HandleTick();
  Rect area;
  if (window && CollectDirtyArea(area)) PaintArea(area);
}

void IEditorX11::HandleEvent(const void* raw) {
  const auto* event = static_cast<const xcb_generic_event_t*>(raw);
  switch (event->response_type & 0x7f) {
    case 0:
      // An error on our connection (a window the host destroyed, say): ours
      // to drop, never the process's.
      break;

    case XCB_EXPOSE: {
      const auto* e = reinterpret_cast<const xcb_expose_event_t*>(event);
      if (e->window == window) PresentArea(Rect(e->x, e->y, e->x + e->width, e->y + e->height));
      break;
    }

    case XCB_BUTTON_PRESS: OnButtonPress(event); break;

    case XCB_BUTTON_RELEASE: {
      const auto* e = reinterpret_cast<const xcb_button_release_event_t*>(event);
      // The right button holds no gesture; its release is not the left's.
      if (e->event != window || e->detail < 1 || e->detail > 2) break;
      MouseMods mods = ModsFromState(e->state);
      mods.left = false;
      mods.right = false;
      HandleMouseUp(FromScreenX(e->event_x), FromScreenY(e->event_y), mods);
      break;
    }

    case XCB_LEAVE_NOTIFY: {
      // The drag lost the pointer without a release: a grab of another took
      // it, or the window went from under a pointer that stayed where it was
      // (a host hiding its window). A drag merely leaving the window goes on.
      const auto* e = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
      const bool stillOver =
          e->event_x >= 0 && e->event_x < ScreenWidth() && e->event_y >= 0 && e->event_y < ScreenHeight();
      if (e->event == window && (e->mode == XCB_NOTIFY_MODE_GRAB || stillOver)) CancelPress();
      if (e->event == window && !stillOver) HandleMouseOut();
      break;
    }

    case XCB_UNMAP_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
      if (e->window == window) CancelPress();
      break;
    }

    case XCB_MOTION_NOTIFY: {
      const auto* e = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
      if (e->event != window) break;
      const int x = FromScreenX(e->event_x), y = FromScreenY(e->event_y);
      if (e->state & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_3))
        HandleMouseDrag(x, y, ModsFromState(e->state));
      else
        HandleMouseOver(x, y, ModsFromState(e->state));
      break;
    }

    case XCB_KEY_PRESS: OnKeyPress(event); break;

    case XCB_DESTROY_NOTIFY: {
      // The host destroyed its window (and ours with it) before removed.
      const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      if (e->window == window) {
        FinishGestures();
        window = 0;
      }
      break;
    }

    default: break;
  }
}

void IEditorX11::OnButtonPress(const void* event) {
  const auto* e = static_cast<const xcb_button_press_event_t*>(event);
  if (e->event != window) return;
  MouseMods mods = ModsFromState(e->state);
  const int x = FromScreenX(e->event_x), y = FromScreenY(e->event_y);
  if (e->detail == 4 || e->detail == 5) {
    HandleMouseWheel(x, y, mods, e->detail == 4 ? 1 : -1);
    return;
  }
  if (e->detail < 1 || e->detail > 3) return;
  // The press gives us the keyboard, as a click does on Windows; the
  // pointer is ours until the release through the server's implicit grab.
  xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, e->time);
  // The button pressed, not the ones already held.
  mods.left = e->detail == 1;
  mods.right = e->detail == 3;
  const bool isDouble = e->detail == 1 && lastPressButton == 1 && !lastWasDouble &&
                        static_cast<uint32_t>(e->time - lastPressTime) < doubleClickMs &&
                        std::abs(x - lastPressX) <= kDoubleClickSlop &&
                        std::abs(y - lastPressY) <= kDoubleClickSlop;
  lastPressTime = e->time;
  lastPressButton = e->detail;
  lastPressX = x;
  lastPressY = y;
  lastWasDouble = isDouble;
  if (isDouble)
    HandleDoubleClick(x, y, mods);
  else
    HandleMouseDown(x, y, mods);
  xcb_flush(connection);
}

void IEditorX11::OnKeyPress(const void* event) {
  const auto* e = static_cast<const xcb_key_press_event_t*>(event);
  if (e->event != window) return;
  const size_t k = static_cast<size_t>(e->detail - minKeycode);
  const uint32_t keysym = k < keysyms.size() ? keysyms[k] : 0;
  const int code = MapKeySym(keysym);
  if (EntryOpen()) {
    // Typed text: the keyboard's first symbol of the key, or a keypad one.
    const char typed = TypedChar(keysym);
    if (typed)
      HandleTextInput(typed);
    else if (code >= 0)
      HandleKeyDown(FromScreenX(e->event_x), FromScreenY(e->event_y), code, false);
    return;
  }
  if (code >= 0 && HandleKeyDown(FromScreenX(e->event_x), FromScreenY(e->event_y), code,
                                 (e->state & XCB_MOD_MASK_SHIFT) != 0))
    return;
  // Host shortcuts keep working while the editor has the focus: the key
  // goes on to the host's window and up through its ancestors.
  xcb_key_press_event_t forward = *e;
  forward.event = parentWindow;
  forward.child = window;
  xcb_send_event(connection, 1, parentWindow, XCB_EVENT_MASK_KEY_PRESS,
                 reinterpret_cast<const char*>(&forward));
  xcb_flush(connection);
}

void IEditorX11::ScreenSizeChanged() {
  if (!window || !connection || lost) return;
  const uint32_t size[2] = {static_cast<uint32_t>(ScreenWidth()), static_cast<uint32_t>(ScreenHeight())};
  xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_flush(connection);
}

bool IEditorX11::PresentArea(const Rect& rect) {
  const SysBitmap* screen = ScreenBitmap();
  if (!window || !connection || lost || !screen) return true;
  const Rect r = rect.Intersect(Rect(0, 0, screen->Width(), screen->Height()));
  if (r.Empty() || r.Width() <= 0 || r.Height() <= 0) return true;
  const int w = r.Width();
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  // Requests are bounded by the server; big areas go in bands of rows.
  const size_t budget = maxRequestBytes > 64 ? maxRequestBytes - 64 : rowBytes;
  const int band = std::max(1, static_cast<int>(budget / rowBytes));
  for (int top = r.top; top < r.bottom; top += band) {
    const int n = std::min(band, r.bottom - top);
    rows.resize(rowBytes * static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
      const uint8_t* src = screen->PixelAt(r.left, top + j);
      uint8_t* dst = rows.data() + rowBytes * static_cast<size_t>(j);
      if (nativeLayout) {
        std::memcpy(dst, src, rowBytes);
        continue;
      }
      for (int i = 0; i < w; ++i, src += 4, dst += 4) {
        const uint32_t v = (static_cast<uint32_t>(src[2]) << redShift) |
                           (static_cast<uint32_t>(src[1]) << greenShift) |
                           (static_cast<uint32_t>(src[0]) << blueShift) | extraBits;
        for (int b = 0; b < 4; ++b) dst[b] = static_cast<uint8_t>(v >> (msbFirst ? 24 - 8 * b : 8 * b));
      }
    }
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, static_cast<uint16_t>(w),
                  static_cast<uint16_t>(n), static_cast<int16_t>(r.left), static_cast<int16_t>(top), 0, depth,
                  static_cast<uint32_t>(rows.size()), rows.data());
  }
  xcb_flush(connection);
  return true;
}

#endif  // !_WIN32
