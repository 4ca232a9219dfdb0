#pragma once

#include "platform/ModifierKeyMonitor.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <array>
#include <map>

// Modifier keys through XInput2 raw key events on the root window of Qt's X connection.
//
// Raw events reach the program whichever window has the focus. The held keys are tracked per
// keycode, so the duplicates the server sends (one copy per slave and master device when no
// window has the focus, a second release from xdotool) change nothing and report nothing. While
// one of the program's hot-key grabs is active the server sends no raw releases; the grab's core
// key events on the root window fill that gap.
class XInputModifierKeyMonitor final : public ModifierKeyMonitor, public QAbstractNativeEventFilter
{
public:
    XInputModifierKeyMonitor() = default;
    ~XInputModifierKeyMonitor() override;

    quint64 addFlagsChangedMonitor(Handler handler) override;
    void removeMonitor(quint64 token) override;
    quint64 currentModifierFlags() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool startListening(xcb_connection_t* connection);
    void refreshKeymap(xcb_connection_t* connection);
    void keyChanged(xcb_keycode_t keycode, bool down);
    quint64 heldFlags() const;

    std::map<quint64, Handler> m_handlers;
    quint64 m_nextToken = 1;
    bool m_listening = false;
    uint8_t m_xinputOpcode = 0;
    // Program key code of each X keycode that is a modifier key, -1 for the others.
    std::array<int, 256> m_keyCodes{};
    std::array<bool, 256> m_down{};
};
