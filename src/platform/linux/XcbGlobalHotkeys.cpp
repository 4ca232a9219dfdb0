#include "platform/linux/XcbGlobalHotkeys.h"

#include "platform/KeyModifiers.h"
#include "platform/linux/X11KeyMap.h"
#include "platform/linux/XcbDisplay.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int badValue = 2;
constexpr int noDisplay = -1;
// A held key repeats every few tens of milliseconds; a press this long after the last one of a
// key we still think is down means its release was lost (focus or grab changes), not a repeat.
constexpr xcb_timestamp_t repeatGapMs = 1000;
constexpr uint16_t modifierBits = 0xff;

uint16_t xModifiers(quint32 mask)
{
    uint16_t mods = 0;
    if (mask & HotkeyModifier::command)
        mods |= XCB_MOD_MASK_4;
    if (mask & HotkeyModifier::shift)
        mods |= XCB_MOD_MASK_SHIFT;
    if (mask & HotkeyModifier::option)
        mods |= XCB_MOD_MASK_1;
    if (mask & HotkeyModifier::control)
        mods |= XCB_MOD_MASK_CONTROL;
    return mods;
}

}  // namespace

XcbGlobalHotkeys::~XcbGlobalHotkeys()
{
    // At program exit the application (and its X connection) is already gone; the server drops
    // the grabs with the connection.
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::vector<uint16_t> XcbGlobalHotkeys::lockVariants(xcb_connection_t*) const
{
    return {0, XCB_MOD_MASK_LOCK, m_numLockMask, uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask)};
}

GlobalHotkeys::Registration XcbGlobalHotkeys::registerHotkey(quint32 keyCode, quint32 modifiers,
                                                             quint32 signature, quint32 identifier)
{
    xcb_connection_t* connection = XcbDisplay::connection();
    if (!connection)
        return {noDisplay, 0};
    const std::optional<quint32> keysym = X11KeyMap::keysymForKeyCode(int(keyCode));
    const std::optional<xcb_keycode_t> keycode =
        keysym ? XcbDisplay::keycodeForKeysym(connection, *keysym) : std::nullopt;
    if (!keycode)
        return {badValue, 0};
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    m_numLockMask = XcbDisplay::numLockMask(connection);

    const uint16_t mods = xModifiers(modifiers);
    int status = 0;
    for (xcb_window_t root : XcbDisplay::rootWindows(connection)) {
        for (uint16_t variant : lockVariants(connection)) {
            xcb_generic_error_t* error = xcb_request_check(
                connection, xcb_grab_key_checked(connection, 1, root, uint16_t(mods | variant),
                                                 *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                status = status ? status : error->error_code;
                std::free(error);
            }
        }
    }
    if (status != 0) {
        ungrab(connection, *keycode, mods);
        return {status, 0};
    }
    Grab grab;
    grab.handle = m_nextHandle++;
    grab.signature = signature;
    grab.identifier = identifier;
    grab.keycode = *keycode;
    grab.modifiers = mods;
    m_grabs.push_back(grab);
    return {0, grab.handle};
}

void XcbGlobalHotkeys::ungrab(xcb_connection_t* connection, xcb_keycode_t keycode,
                              uint16_t modifiers) const
{
    for (xcb_window_t root : XcbDisplay::rootWindows(connection)) {
        for (uint16_t variant : lockVariants(connection))
            xcb_ungrab_key(connection, keycode, root, uint16_t(modifiers | variant));
    }
    xcb_flush(connection);
}

void XcbGlobalHotkeys::unregisterHotkey(quint64 handle)
{
    const auto it = std::find_if(m_grabs.begin(), m_grabs.end(),
                                 [handle](const Grab& grab) { return grab.handle == handle; });
    if (it == m_grabs.end())
        return;
    const Grab grab = *it;
    m_grabs.erase(it);
    // Another registration of the same combination keeps the server grab.
    const bool shared = std::any_of(m_grabs.begin(), m_grabs.end(), [&grab](const Grab& other) {
        return other.keycode == grab.keycode && other.modifiers == grab.modifiers;
    });
    if (xcb_connection_t* connection = XcbDisplay::connection(); connection && !shared)
        ungrab(connection, grab.keycode, grab.modifiers);
}

void XcbGlobalHotkeys::setPressedHandler(PressedHandler handler)
{
    m_handler = std::move(handler);
}

bool XcbGlobalHotkeys::isRepeat(Grab& grab, xcb_timestamp_t time) const
{
    // Detectable autorepeat gives press, press, ..., release; plain autorepeat gives
    // release+press pairs sharing one timestamp.
    if (grab.held)
        return time - grab.lastPress < repeatGapMs;
    return grab.lastRelease != 0 && time == grab.lastRelease;
}

bool XcbGlobalHotkeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || m_grabs.empty())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    xcb_connection_t* connection = XcbDisplay::connection();
    if (!connection || !XcbDisplay::isRootWindow(connection, key->event))
        return false;

    if (type == XCB_KEY_RELEASE) {
        for (Grab& grab : m_grabs) {
            if (grab.keycode == key->detail && grab.held) {
                grab.held = false;
                grab.lastRelease = key->time;
            }
        }
        return false;
    }

    const uint16_t state = key->state & modifierBits & ~(XCB_MOD_MASK_LOCK | m_numLockMask);
    std::vector<std::pair<quint32, quint32>> fired;
    bool matched = false;
    for (Grab& grab : m_grabs) {
        if (grab.keycode != key->detail || grab.modifiers != state)
            continue;
        matched = true;
        const bool repeat = isRepeat(grab, key->time);
        grab.held = true;
        grab.lastPress = key->time;
        if (!repeat)
            fired.emplace_back(grab.signature, grab.identifier);
    }
    // The handler may register or unregister keys, so it runs after the walk over the grabs.
    const PressedHandler handler = m_handler;
    for (const auto& [signature, identifier] : fired) {
        if (handler)
            handler(signature, identifier);
    }
    return matched;
}

GlobalHotkeys& GlobalHotkeys::system()
{
    static XcbGlobalHotkeys hotkeys;
    return hotkeys;
}
