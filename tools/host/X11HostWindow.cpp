/*
 * Plays the embedding host over one xcb connection, which Open makes and the destructor closes.
 * Methods that change a window or send input end with Sync, so the server has handled the request
 * before the test goes on; the embedded client still has to process its own events. Pointer and
 * key input is injected at the server through XTest and takes the normal delivery path, so
 * PointerTo has to come before Button to choose where a click lands. Replies are heap blocks owned
 * by the caller, hence the free after each one.
 */
#include "tools/host/X11HostWindow.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace Host {

std::unique_ptr<X11HostWindow> X11HostWindow::Open(int x, int y, int width, int height, std::string* error) {
  std::unique_ptr<X11HostWindow> w(new X11HostWindow);
  w->connection = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even when it fails, and that object must still be disconnected.
  // Returning here destroys w, whose destructor does it.
  if (xcb_connection_has_error(w->connection)) {
    if (error) *error = "no X display";
    return nullptr;
  }
  // This reply belongs to the connection's extension cache and, unlike the others, must not be
  // freed.
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(w->connection, &xcb_test_id);
  if (!xtest || !xtest->present) {
    if (error) *error = "the X server has no XTest";
    return nullptr;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(w->connection)).data;
  w->root = screen->root;
  w->grey = 0x808080;
  w->top = xcb_generate_id(w->connection);
  // The values must follow the order of the mask bits, lowest first: back pixel, then event mask.
  // Selecting key presses here lets the window receive those that no window below it has selected,
  // as X passes them up the tree.
  const uint32_t values[] = {w->grey, XCB_EVENT_MASK_KEY_PRESS};
  xcb_create_window(w->connection, XCB_COPY_FROM_PARENT, w->top, w->root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                    values);
  xcb_map_window(w->connection, w->top);
  w->Sync();
  return w;
}

X11HostWindow::~X11HostWindow() {
  // The ID is still 0 when Open gave up before creating the window, and then there is only the
  // connection to close.
  if (top) xcb_destroy_window(connection, top);
  xcb_disconnect(connection);
}

uint32_t X11HostWindow::CreateChild(int x, int y, int width, int height, uint32_t parent) {
  const uint32_t child = xcb_generate_id(connection);
  const uint32_t values[] = {grey};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, child, parent ? parent : top, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(connection, child);
  Sync();
  return child;
}

void X11HostWindow::Destroy(uint32_t window) {
  xcb_destroy_window(connection, window);
  Sync();
}

void X11HostWindow::Sync() {
  // The server handles a connection's requests in order, so the reply to this cheap query proves
  // that all earlier ones are done. Its content is of no interest.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

X11HostWindow::Geometry X11HostWindow::GeometryOf(uint32_t window) {
  Geometry g;
  xcb_get_geometry_reply_t* geo =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  xcb_get_window_attributes_reply_t* attr =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
  // A destroyed window makes the queries return null, so exists stays false with the other fields
  // at their defaults. All three replies are required, so a window that vanishes between queries
  // is not half reported.
  if (geo && tree && attr) {
    g.exists = true;
    g.parent = tree->parent;
    g.x = geo->x;
    g.y = geo->y;
    g.width = geo->width;
    g.height = geo->height;
    // A window that is mapped inside an unmapped ancestor is "unviewable" to X and counts as
    // mapped here.
    g.mapped = attr->map_state != XCB_MAP_STATE_UNMAPPED;
  }
  std::free(geo);
  std::free(tree);
  std::free(attr);
  return g;
}

std::vector<uint32_t> X11HostWindow::Children(uint32_t window) {
  std::vector<uint32_t> out;
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
  if (!tree) return out;
  const xcb_window_t* c = xcb_query_tree_children(tree);
  // The child list lies inside the reply, so it is copied out before the reply is freed. X lists
  // children from bottom to top of the stacking order.
  out.assign(c, c + xcb_query_tree_children_length(tree));
  std::free(tree);
  return out;
}

std::vector<uint32_t> X11HostWindow::Pixels(uint32_t window, int width, int height) {
  std::vector<uint32_t> out;
  xcb_get_image_reply_t* image =
      xcb_get_image_reply(connection,
                          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                        static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
                          nullptr);
  if (!image) return out;
  const int length = xcb_get_image_data_length(image);
  // Only images with 4 bytes per pixel are decoded: 10 by 5 pixels must give 200 bytes. Other
  // layouts return an empty result. The bytes are taken as blue, green, red and one ignored, so 30
  // 20 10 FF in hex becomes 0x102030.
  if (length == width * height * 4) {
    const uint8_t* p = xcb_get_image_data(image);
    out.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < out.size(); ++i, p += 4)
      out[i] = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16);
  }
  std::free(image);
  return out;
}

void X11HostWindow::ToRoot(uint32_t window, int x, int y, int& rootX, int& rootY) {
  xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
      connection,
      xcb_translate_coordinates(connection, window, root, static_cast<int16_t>(x), static_cast<int16_t>(y)),
      nullptr);
  // Without a reply, for example when the window is gone, the input position is returned
  // unchanged.
  rootX = t ? t->dst_x : x;
  rootY = t ? t->dst_y : y;
  std::free(t);
}

void X11HostWindow::MoveWindow(uint32_t window, int x, int y) {
  // The cast keeps the bit pattern of negative positions, which the server reads back as signed.
  const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
  xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  Sync();
}

void X11HostWindow::SetMapped(uint32_t window, bool mapped) {
  if (mapped)
    xcb_map_window(connection, window);
  else
    xcb_unmap_window(connection, window);
  Sync();
}

void X11HostWindow::PointerTo(uint32_t window, int x, int y) {
  int rx = 0, ry = 0;
  ToRoot(window, x, y, rx, ry);
  // Detail 0 means an absolute move, so the position must already be in root coordinates.
  xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, static_cast<int16_t>(rx),
                      static_cast<int16_t>(ry), 0);
  Sync();
}

void X11HostWindow::Button(int button, bool press) {
  // The position arguments are ignored for buttons; the event happens where the pointer is.
  xcb_test_fake_input(connection, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<uint8_t>(button),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

void X11HostWindow::Key(uint32_t keysym) {
  KeyPress(keysym, true);
  KeyPress(keysym, false);
}

void X11HostWindow::KeyPress(uint32_t keysym, bool press) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  // Both ends of the keycode range count: 8 to 255 makes 248 keycodes, which fits the 8-bit
  // request field.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* map = xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)),
      nullptr);
  if (!map) return;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  const int per = map->keysyms_per_keycode;
  int keycode = 0;
  // The table holds one row of per keysyms for each keycode, and the first row containing the
  // symbol wins. A match in a shifted column presses the same key without Shift, which the caller
  // must hold through KeyPress. Keycode 0 can stand for "not found" because X keycodes start at 8.
  for (int k = 0; k < count && !keycode; ++k)
    for (int j = 0; j < per; ++j)
      if (syms[k * per + j] == keysym) keycode = setup->min_keycode + k;
  std::free(map);
  if (!keycode) return;
  xcb_test_fake_input(connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<uint8_t>(keycode),
                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  Sync();
}

uint32_t X11HostWindow::ServeDoubleClickTime(int milliseconds) {
  auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  };
  const uint32_t manager = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, manager, root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  // Little-endian settings: byte order, serial, count; then one integer
  // setting: type 0, name length, the name padded to 4, serial, value.
  static const char name[] = "Net/DoubleClickTime";
  const size_t nameLength = sizeof name - 1;
  // With the 19-character name padded to 20, the parts start at 0 (header), 12 (type and name
  // length), 16 (name), 36 (serial) and 40 (value). Fields not set below stay zero. A time of 400
  // is stored as 90 01 00 00 in hex.
  uint8_t bytes[12 + 4 + 20 + 4 + 4] = {};
  bytes[8] = 1;
  bytes[14] = static_cast<uint8_t>(nameLength);
  std::memcpy(bytes + 16, name, nameLength);
  for (int i = 0; i < 4; ++i) bytes[40 + i] = static_cast<uint8_t>(milliseconds >> (8 * i));
  const xcb_atom_t settings = atom("_XSETTINGS_SETTINGS");
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, manager, settings, settings, 8,
                      static_cast<uint32_t>(sizeof bytes), bytes);
  // Ownership is taken after the property is written, so a client that finds the owner also finds
  // the settings on it.
  xcb_set_selection_owner(connection, manager, atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
  Sync();
  return manager;
}

int X11HostWindow::KeyPressesReceived() {
  Sync();
  while (xcb_generic_event_t* e = xcb_poll_for_event(connection)) {
    // The top bit marks events sent by another client and is masked off so those count too. Other
    // events are discarded, and the total carries over between calls.
    if ((e->response_type & 0x7f) == XCB_KEY_PRESS) ++keyPresses;
    std::free(e);
  }
  return keyPresses;
}

}  // namespace Host
