#pragma once

#include "platform/GlobalHotkeys.h"

#include <QList>

// Records registrations; `press` plays the system's pressed event. Combinations listed in
// `refused` fail with `refusalStatus`.
class FakeGlobalHotkeys final : public GlobalHotkeys
{
public:
    struct Hotkey {
        quint64 handle;
        quint32 keyCode;
        quint32 modifiers;
        quint32 signature;
        quint32 identifier;
    };

    Registration registerHotkey(quint32 keyCode, quint32 modifiers, quint32 signature,
                                quint32 identifier) override
    {
        for (const auto& [code, mods] : refused) {
            if (code == keyCode && mods == modifiers)
                return {refusalStatus, 0};
        }
        const quint64 handle = m_nextHandle++;
        registered.append({handle, keyCode, modifiers, signature, identifier});
        return {0, handle};
    }
    void unregisterHotkey(quint64 handle) override
    {
        registered.removeIf([handle](const Hotkey& key) { return key.handle == handle; });
    }
    void setPressedHandler(PressedHandler handler) override { m_handler = std::move(handler); }

    void press(quint32 signature, quint32 identifier)
    {
        if (m_handler)
            m_handler(signature, identifier);
    }
    const Hotkey* find(quint32 identifier) const
    {
        for (const Hotkey& key : registered) {
            if (key.identifier == identifier)
                return &key;
        }
        return nullptr;
    }

    QList<Hotkey> registered;
    QList<std::pair<quint32, quint32>> refused;
    int refusalStatus = 10;

private:
    PressedHandler m_handler;
    quint64 m_nextHandle = 1;
};
