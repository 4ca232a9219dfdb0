#pragma once

#include <QtGlobal>

// Synthetic keyboard input to whatever application has the focus.
class KeyEvents
{
public:
    virtual ~KeyEvents() = default;

    // Sends a key-down and a key-up of the virtual key code with the modifier flags held around
    // them (platform/KeyModifiers.h). The Command flag is the shortcut modifier: it is sent as
    // Control, the editing-shortcut key of the Linux desktop. Returns false, sending nothing,
    // when the key has no key on this keyboard or synthetic input is unavailable.
    virtual bool postKeystroke(int keyCode, quint64 modifierFlags) = 0;

    static KeyEvents& system();
};
