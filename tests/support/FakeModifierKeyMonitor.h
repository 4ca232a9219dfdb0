#pragma once

#include "platform/ModifierKeyMonitor.h"

#include <map>

// `flagsChanged` plays a modifier-key event to every installed monitor; `heldFlags` is what the
// keyboard reports when asked; `available = false` is a system that offers no monitor.
class FakeModifierKeyMonitor final : public ModifierKeyMonitor
{
public:
    quint64 addFlagsChangedMonitor(Handler handler) override
    {
        if (!available)
            return 0;
        const quint64 token = m_nextToken++;
        m_handlers.emplace(token, std::move(handler));
        return token;
    }
    void removeMonitor(quint64 token) override { m_handlers.erase(token); }
    quint64 currentModifierFlags() override { return heldFlags; }

    void flagsChanged(int keyCode, quint64 flags)
    {
        heldFlags = flags;
        const auto handlers = m_handlers;
        for (const auto& [token, handler] : handlers)
            handler(keyCode, flags);
    }
    int monitorCount() const { return int(m_handlers.size()); }

    bool available = true;
    quint64 heldFlags = 0;

private:
    std::map<quint64, Handler> m_handlers;
    quint64 m_nextToken = 1;
};
