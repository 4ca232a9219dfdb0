#pragma once

#include "platform/Keychain.h"

// Keychain items in the Secret Service (gnome-keyring, KWallet's bridge, KeePassXC, ...) through
// libsecret, under the program's own schema, one item per storage name in the default collection.
class SecretServiceKeychain final : public Keychain
{
public:
    std::optional<QString> read(const QString& storageName) override;
    bool write(const QString& storageName, const QString& secret) override;
    bool remove(const QString& storageName) override;
};
