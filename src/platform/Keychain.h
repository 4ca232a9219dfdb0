#pragma once

#include <QString>

#include <optional>

// The desktop's secret store: one secret per storage name ("groqApiKey", ...).
//
// A store that is locked, missing or failing reads as holding no item; a write or removal that
// fails returns false and leaves the previous item in place. Calls block and are safe from any
// thread; keep them off the main thread where a desktop prompt could appear.
class Keychain
{
public:
    virtual ~Keychain() = default;

    virtual std::optional<QString> read(const QString& storageName) = 0;
    // Adds or replaces the item.
    virtual bool write(const QString& storageName, const QString& secret) = 0;
    // Removing an item that does not exist succeeds.
    virtual bool remove(const QString& storageName) = 0;

    // The program's keychain: the Secret Service of the session.
    static Keychain& system();
};
