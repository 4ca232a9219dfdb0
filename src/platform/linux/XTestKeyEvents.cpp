#include "platform/linux/XTestKeyEvents.h"

#include "platform/KeyModifiers.h"
#include "platform/linux/X11KeyMap.h"
#include "platform/linux/XcbDisplay.h"

#include <xcb/xtest.h>

#include <vector>

namespace {

constexpr xcb_keysym_t shiftL = 0xffe1;
constexpr xcb_keysym_t controlL = 0xffe3;
constexpr xcb_keysym_t altL = 0xffe9;

void fakeKey(xcb_connection_t* connection, uint8_t type, xcb_keycode_t keycode)
{
    xcb_test_fake_input(connection, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

}  // namespace

bool XTestKeyEvents::postKeystroke(int keyCode, quint64 modifierFlags)
{
    xcb_connection_t* connection = XcbDisplay::connection();
    if (!connection)
        return false;
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    if (!xtest || !xtest->present)
        return false;
    const std::optional<quint32> keysym = X11KeyMap::keysymForKeyCode(keyCode);
    const std::optional<xcb_keycode_t> keycode =
        keysym ? XcbDisplay::keycodeForKeysym(connection, *keysym) : std::nullopt;
    if (!keycode)
        return false;

    // Command is the shortcut modifier, which is Control here.
    std::vector<xcb_keysym_t> modifierKeysyms;
    if (modifierFlags & (ModifierFlag::command | ModifierFlag::control))
        modifierKeysyms.push_back(controlL);
    if (modifierFlags & ModifierFlag::option)
        modifierKeysyms.push_back(altL);
    if (modifierFlags & ModifierFlag::shift)
        modifierKeysyms.push_back(shiftL);
    std::vector<xcb_keycode_t> modifiers;
    for (xcb_keysym_t sym : modifierKeysyms) {
        const std::optional<xcb_keycode_t> code = XcbDisplay::keycodeForKeysym(connection, sym);
        if (!code)
            return false;
        modifiers.push_back(*code);
    }

    for (xcb_keycode_t code : modifiers)
        fakeKey(connection, XCB_KEY_PRESS, code);
    fakeKey(connection, XCB_KEY_PRESS, *keycode);
    fakeKey(connection, XCB_KEY_RELEASE, *keycode);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        fakeKey(connection, XCB_KEY_RELEASE, *it);
    xcb_flush(connection);
    return true;
}

KeyEvents& KeyEvents::system()
{
    static XTestKeyEvents events;
    return events;
}
