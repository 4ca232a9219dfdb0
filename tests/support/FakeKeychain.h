#pragma once

#include "platform/Keychain.h"

#include <QHash>

#include <mutex>

// An in-memory keychain; `available = false` behaves like a locked or missing secret store.
class FakeKeychain final : public Keychain
{
public:
    std::optional<QString> read(const QString& storageName) override
    {
        std::lock_guard guard(m_mutex);
        if (!available || !m_items.contains(storageName))
            return std::nullopt;
        return m_items.value(storageName);
    }
    bool write(const QString& storageName, const QString& secret) override
    {
        std::lock_guard guard(m_mutex);
        if (!available)
            return false;
        m_items.insert(storageName, secret);
        return true;
    }
    bool remove(const QString& storageName) override
    {
        std::lock_guard guard(m_mutex);
        if (!available)
            return false;
        m_items.remove(storageName);
        return true;
    }

    bool available = true;

private:
    std::mutex m_mutex;
    QHash<QString, QString> m_items;
};
