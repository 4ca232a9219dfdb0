#pragma once

#include <QtGlobal>

#include <functional>

// System-wide hot keys: a key combination that fires while any application has the focus.
//
// Combinations are given as the program's virtual key code and hot-key modifier mask
// (platform/KeyModifiers.h). Each registration carries a four-character signature and an
// identifier that come back with every press. A key held down fires once: autorepeat is not a
// new press. Everything runs on the main thread.
class GlobalHotkeys
{
public:
    struct Registration {
        int status = 0;       // 0 on success, else the system's refusal code
        quint64 handle = 0;   // 0 when nothing was registered
    };
    using PressedHandler = std::function<void(quint32 signature, quint32 identifier)>;

    virtual ~GlobalHotkeys() = default;

    virtual Registration registerHotkey(quint32 keyCode, quint32 modifiers, quint32 signature,
                                        quint32 identifier) = 0;
    virtual void unregisterHotkey(quint64 handle) = 0;
    // Replaces the handler that receives every press of a registered combination.
    virtual void setPressedHandler(PressedHandler handler) = 0;

    // The X11 implementation, on the application's own display connection.
    static GlobalHotkeys& system();
};
