#pragma once

#include "platform/KeyEvents.h"

#include <QList>

#include <functional>

// Records the keystrokes sent; `onKeystroke` lets a test play the receiving application.
// `available = false` is a system where keystrokes cannot be created.
class FakeKeyEvents final : public KeyEvents
{
public:
    struct Keystroke {
        int keyCode;
        quint64 modifierFlags;
    };

    bool postKeystroke(int keyCode, quint64 modifierFlags) override
    {
        if (!available)
            return false;
        sent.append({keyCode, modifierFlags});
        if (onKeystroke)
            onKeystroke(keyCode, modifierFlags);
        return true;
    }

    bool available = true;
    QList<Keystroke> sent;
    std::function<void(int, quint64)> onKeystroke;
};
