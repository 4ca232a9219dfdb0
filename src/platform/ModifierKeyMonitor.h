#pragma once

#include <QtGlobal>

#include <functional>

// Watches the modifier keys (Shift, Control, Option, Command) of the whole desktop.
//
// A handler receives one event per change of a modifier key: the key's virtual key code and the
// device-independent modifier flags of all modifier keys held after the change
// (platform/KeyModifiers.h). A press is not reported while one of the program's own windows has
// the keyboard focus; releases always are, so a key never stays held because the focus moved.
// Everything runs on the main thread.
class ModifierKeyMonitor
{
public:
    using Handler = std::function<void(int keyCode, quint64 modifierFlags)>;

    virtual ~ModifierKeyMonitor() = default;

    // Returns the monitor's token, or 0 when the system offers no monitor.
    virtual quint64 addFlagsChangedMonitor(Handler handler) = 0;
    virtual void removeMonitor(quint64 token) = 0;

    // The flags of the modifier keys physically held at this moment, read from the system.
    virtual quint64 currentModifierFlags() = 0;

    static ModifierKeyMonitor& system();
};
