#pragma once

#include "services/backend/BackendSession.h"

class Keychain;

// Keeps the signed-in session across launches in the desktop's secret store, as one item.
// Calls block (the secret store may prompt): make them off the main thread.
class BackendSessionStore
{
public:
    static inline const QString storageName = QStringLiteral("supabaseSession");

    explicit BackendSessionStore(Keychain& keychain) : m_keychain(keychain) {}

    std::optional<BackendSession> load() const;
    // False when the secret store refused; the previous item then stays.
    bool save(const BackendSession& session);
    bool clear();

private:
    Keychain& m_keychain;
};
