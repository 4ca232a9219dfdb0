#pragma once

#include <QHash>
#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class Keychain;
class UserDefaults;

// The keychain items of the API keys, held in memory so that no caller waits on the desktop's
// secret store: a locked keyring shows a prompt and a hung daemon answers only after its D-Bus
// time-out. The items are read once and every change is written back on a worker thread of the
// store's own, one at a time in the order made, so a later key is never overtaken by an earlier.
//
// Readers on any thread see the items as last stored or read; before the first read, none.
class ApiKeyStore
{
public:
    ApiKeyStore(Keychain& keychain, UserDefaults& defaults);
    // Waits for the changes still queued.
    ~ApiKeyStore();

    // Starts reading the items of the storage names on the worker and returns. Until the keychain
    // answers the items count as absent; when it does, its items are taken, except those stored
    // meanwhile. `arrived` is called on the worker whenever an item read differs from the one held.
    // Then, on the worker, a key still left under a storage name in the user-defaults store (where
    // an older program kept it) leaves it: written to the keychain when it has no item of that
    // name, dropped when it has one; a refused write leaves it there. Each is logged in one line.
    void load(const QStringList& storageNames, std::function<void()> arrived);
    // Waits at most `limit` for the keychain to answer the latest load(); false when it has not.
    bool waitForLoad(std::chrono::milliseconds limit) const;

    // Waits at most `limit` for the keychain changes stored and not yet made (and for a load queued
    // before them); false when some were left.
    bool finishWrites(std::chrono::milliseconds limit);

    // The item held for the storage name; empty when there is none.
    QString item(const QString& storageName) const;

    // Holds the text at once and writes it to the keychain later; an empty text deletes the item
    // instead. The value left under the storage name in the user-defaults store goes as soon as
    // the keychain holds the new key (at once for an empty text), so a failed write loses nothing
    // for the next run. A failed keychain change is logged; the held text stays for this run.
    void store(const QString& storageName, const QString& key);

private:
    void moveOutOfSettings(const QString& storageName, const QString& keychainItem);

    Keychain& m_keychain;
    UserDefaults& m_defaults;
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_items;
    QSet<QString> m_storedThisRun;
    int m_queuedChanges = 0;
    // Released once the latest load's read has answered.
    std::shared_ptr<QSemaphore> m_loadAnswered;
    QThreadPool m_worker;
};
