#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <vector>

// Helpers around the application's own X connection (the one Qt's xcb platform opened), so the
// keyboard seams need no connection or thread of their own.
namespace XcbDisplay {

// Qt's connection, or null when the program does not run on X11 (offscreen tests, Wayland).
xcb_connection_t* connection();

// The root windows of every screen of the display.
std::vector<xcb_window_t> rootWindows(xcb_connection_t* connection);
bool isRootWindow(xcb_connection_t* connection, xcb_window_t window);

// The first keycode that produces the keysym in its unshifted column, if the keyboard has one.
std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* connection, xcb_keysym_t keysym);
// The keysym of every keycode's unshifted column, indexed by keycode (0 for none).
std::vector<xcb_keysym_t> unshiftedKeysyms(xcb_connection_t* connection);

// The modifier bit that Num_Lock sets on this keyboard (Mod2 on the usual layouts).
uint16_t numLockMask(xcb_connection_t* connection);

// Keycodes physically down at this moment, as the 256-bit map of the server.
std::optional<std::vector<bool>> keysDown(xcb_connection_t* connection);

}  // namespace XcbDisplay
