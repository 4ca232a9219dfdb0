#include "services/backend/BackendSessionStore.h"

#include "platform/Keychain.h"

std::optional<BackendSession> BackendSessionStore::load() const
{
    const std::optional<QString> stored = m_keychain.read(storageName);
    if (!stored)
        return std::nullopt;
    return BackendSession::deserialize(stored->toUtf8());
}

bool BackendSessionStore::save(const BackendSession& session)
{
    return m_keychain.write(storageName, QString::fromUtf8(session.serialize()));
}

bool BackendSessionStore::clear()
{
    return m_keychain.remove(storageName);
}
