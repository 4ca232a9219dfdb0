#pragma once

#include "platform/GlobalHotkeys.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <vector>

// Hot keys as passive key grabs on the root windows of Qt's own X connection. Each combination
// is grabbed four times (plain, with CapsLock, with NumLock, with both), so a lock key never
// disables it. A grab that another client already holds comes back as status BadAccess (10); a
// key code with no key on this keyboard as BadValue (2); no X display as -1.
//
// Presses arrive as core KeyPress events on the root window. Autorepeat of a held combination is
// dropped: a press counts only after the grab's own KeyRelease of that key (raw input events do
// not report releases while the grab is active).
class XcbGlobalHotkeys final : public GlobalHotkeys, public QAbstractNativeEventFilter
{
public:
    XcbGlobalHotkeys() = default;
    ~XcbGlobalHotkeys() override;

    Registration registerHotkey(quint32 keyCode, quint32 modifiers, quint32 signature,
                                quint32 identifier) override;
    void unregisterHotkey(quint64 handle) override;
    void setPressedHandler(PressedHandler handler) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        quint64 handle = 0;
        quint32 signature = 0;
        quint32 identifier = 0;
        xcb_keycode_t keycode = 0;
        uint16_t modifiers = 0;
        bool held = false;
        xcb_timestamp_t lastPress = 0;
        xcb_timestamp_t lastRelease = 0;
    };

    void ungrab(xcb_connection_t* connection, xcb_keycode_t keycode, uint16_t modifiers) const;
    std::vector<uint16_t> lockVariants(xcb_connection_t* connection) const;
    bool isRepeat(Grab& grab, xcb_timestamp_t time) const;

    std::vector<Grab> m_grabs;
    PressedHandler m_handler;
    quint64 m_nextHandle = 1;
    bool m_filterInstalled = false;
    uint16_t m_numLockMask = XCB_MOD_MASK_2;
};
