#include "platform/linux/XInputModifierKeyMonitor.h"

#include "platform/linux/X11KeyMap.h"
#include "platform/linux/XcbDisplay.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xinput.h>

#include <cstdlib>
#include <vector>

namespace {

std::array<int, 256> modifierKeyCodes(xcb_connection_t* connection)
{
    std::array<int, 256> keyCodes;
    keyCodes.fill(-1);
    const std::vector<xcb_keysym_t> keysyms = XcbDisplay::unshiftedKeysyms(connection);
    for (int code = 0; code < 256; ++code) {
        const std::optional<int> keyCode = X11KeyMap::keyCodeForKeysym(keysyms[code]);
        if (keyCode && X11KeyMap::modifierFlagForKeyCode(*keyCode) != 0)
            keyCodes[code] = *keyCode;
    }
    return keyCodes;
}

}  // namespace

XInputModifierKeyMonitor::~XInputModifierKeyMonitor()
{
    if (m_listening && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

quint64 XInputModifierKeyMonitor::addFlagsChangedMonitor(Handler handler)
{
    xcb_connection_t* connection = XcbDisplay::connection();
    if (!connection || !startListening(connection))
        return 0;
    const quint64 token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    return token;
}

void XInputModifierKeyMonitor::removeMonitor(quint64 token)
{
    m_handlers.erase(token);
}

bool XInputModifierKeyMonitor::startListening(xcb_connection_t* connection)
{
    if (m_listening)
        return true;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(connection, &xcb_input_id);
    if (!xinput || !xinput->present)
        return false;
    // Qt has already announced its XInput version on this connection; asking again only
    // confirms that raw events (2.0 and later) exist.
    xcb_input_xi_query_version_reply_t* version = xcb_input_xi_query_version_reply(
        connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    const bool hasXi2 = version && version->major_version >= 2;
    std::free(version);
    if (!hasXi2)
        return false;

    struct {
        xcb_input_event_mask_t header;
        uint32_t bits;
    } mask{};
    mask.header.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.header.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    for (xcb_window_t root : XcbDisplay::rootWindows(connection)) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.header));
        if (error) {
            std::free(error);
            return false;
        }
    }
    m_xinputOpcode = xinput->major_opcode;
    refreshKeymap(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
    m_listening = true;
    return true;
}

void XInputModifierKeyMonitor::refreshKeymap(xcb_connection_t* connection)
{
    m_keyCodes = modifierKeyCodes(connection);
    // Start from the keys held now, so a key already down when listening starts is released
    // properly.
    m_down.fill(false);
    if (const auto down = XcbDisplay::keysDown(connection)) {
        for (int code = 0; code < 256; ++code)
            m_down[code] = (*down)[code] && m_keyCodes[code] >= 0;
    }
}

quint64 XInputModifierKeyMonitor::heldFlags() const
{
    quint64 flags = 0;
    for (int code = 0; code < 256; ++code) {
        if (m_down[code])
            flags |= X11KeyMap::modifierFlagForKeyCode(m_keyCodes[code]);
    }
    return flags;
}

quint64 XInputModifierKeyMonitor::currentModifierFlags()
{
    xcb_connection_t* connection = XcbDisplay::connection();
    if (!connection)
        return 0;
    const auto down = XcbDisplay::keysDown(connection);
    if (!down)
        return 0;
    const std::array<int, 256> keyCodes = m_listening ? m_keyCodes : modifierKeyCodes(connection);
    quint64 flags = 0;
    for (int code = 0; code < 256; ++code) {
        if ((*down)[code] && keyCodes[code] >= 0)
            flags |= X11KeyMap::modifierFlagForKeyCode(keyCodes[code]);
    }
    return flags;
}

void XInputModifierKeyMonitor::keyChanged(xcb_keycode_t keycode, bool down)
{
    const int keyCode = m_keyCodes[keycode];
    if (keyCode < 0 || m_down[keycode] == down)
        return;
    m_down[keycode] = down;
    if (down && QGuiApplication::focusWindow())
        return;  // the key goes to one of our own windows
    const quint64 flags = heldFlags();
    // A handler may add or remove monitors.
    std::vector<Handler> handlers;
    for (const auto& [token, handler] : m_handlers)
        handlers.push_back(handler);
    for (const Handler& handler : handlers)
        handler(keyCode, flags);
}

bool XInputModifierKeyMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    xcb_connection_t* connection = XcbDisplay::connection();
    if (!connection)
        return false;

    if (type == XCB_GE_GENERIC) {
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (generic->extension != m_xinputOpcode)
            return false;
        if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
            return false;
        auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
        // The same key arrives once from the slave device and once from its master; keep the
        // master's copy.
        if (raw->deviceid == raw->sourceid)
            return false;
        if (raw->detail < 256)
            keyChanged(xcb_keycode_t(raw->detail), generic->event_type == XCB_INPUT_RAW_KEY_PRESS);
        return false;
    }
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        if (XcbDisplay::isRootWindow(connection, key->event))
            keyChanged(key->detail, type == XCB_KEY_PRESS);
        return false;
    }
    if (type == XCB_MAPPING_NOTIFY)
        refreshKeymap(connection);
    return false;
}

ModifierKeyMonitor& ModifierKeyMonitor::system()
{
    static XInputModifierKeyMonitor monitor;
    return monitor;
}
