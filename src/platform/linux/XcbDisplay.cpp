#include "platform/linux/XcbDisplay.h"

#include <QGuiApplication>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace XcbDisplay {

namespace {

constexpr xcb_keysym_t numLockKeysym = 0xff7f;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter>;

}  // namespace

xcb_connection_t* connection()
{
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui)
        return nullptr;
    auto* x11 = gui->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

std::vector<xcb_window_t> rootWindows(xcb_connection_t* connection)
{
    std::vector<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        roots.push_back(it.data->root);
    return roots;
}

bool isRootWindow(xcb_connection_t* connection, xcb_window_t window)
{
    for (xcb_window_t root : rootWindows(connection)) {
        if (root == window)
            return true;
    }
    return false;
}

std::optional<xcb_keycode_t> keycodeForKeysym(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    // Read the keymap afresh: the user may have switched layouts since the last call.
    KeySymbols symbols(xcb_key_symbols_alloc(connection));
    if (!symbols)
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (int code = setup->min_keycode; code <= setup->max_keycode; ++code) {
        if (xcb_key_symbols_get_keysym(symbols.get(), xcb_keycode_t(code), 0) == keysym)
            return xcb_keycode_t(code);
    }
    return std::nullopt;
}

std::vector<xcb_keysym_t> unshiftedKeysyms(xcb_connection_t* connection)
{
    std::vector<xcb_keysym_t> keysyms(256, 0);
    KeySymbols symbols(xcb_key_symbols_alloc(connection));
    if (!symbols)
        return keysyms;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    for (int code = setup->min_keycode; code <= setup->max_keycode; ++code)
        keysyms[code] = xcb_key_symbols_get_keysym(symbols.get(), xcb_keycode_t(code), 0);
    return keysyms;
}

uint16_t numLockMask(xcb_connection_t* connection)
{
    const std::optional<xcb_keycode_t> numLock = keycodeForKeysym(connection, numLockKeysym);
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!numLock || !reply) {
        std::free(reply);
        return XCB_MOD_MASK_2;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    uint16_t mask = XCB_MOD_MASK_2;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (codes[modifier * perModifier + i] == *numLock)
                mask = uint16_t(1u << modifier);
        }
    }
    std::free(reply);
    return mask;
}

std::optional<std::vector<bool>> keysDown(xcb_connection_t* connection)
{
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!reply)
        return std::nullopt;
    std::vector<bool> down(256, false);
    for (int code = 0; code < 256; ++code)
        down[code] = (reply->keys[code / 8] >> (code % 8)) & 1;
    std::free(reply);
    return down;
}

}  // namespace XcbDisplay
