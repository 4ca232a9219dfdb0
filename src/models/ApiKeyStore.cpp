#include "models/ApiKeyStore.h"

#include "log/LogFile.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

ApiKeyStore::ApiKeyStore(Keychain& keychain, UserDefaults& defaults) : m_keychain(keychain), m_defaults(defaults)
{
    m_worker.setMaxThreadCount(1);
}

ApiKeyStore::~ApiKeyStore()
{
    m_worker.waitForDone();
}

void ApiKeyStore::load(const QStringList& storageNames, std::function<void()> arrived)
{
    // Shared with the read, which may outlast every wait for it.
    auto answered = std::make_shared<QSemaphore>();
    {
        std::lock_guard guard(m_mutex);
        m_loadAnswered = answered;
    }
    m_worker.start([this, storageNames, arrived = std::move(arrived), answered] {
        QHash<QString, QString> read;
        for (const QString& name : storageNames)
            read.insert(name, m_keychain.read(name).value_or(QString()));
        bool changed = false;
        {
            std::lock_guard guard(m_mutex);
            for (auto it = read.cbegin(); it != read.cend(); ++it) {
                // A key the user stored while the keychain was silent is newer than its item.
                if (m_storedThisRun.contains(it.key()) || m_items.value(it.key()) == it.value())
                    continue;
                m_items.insert(it.key(), it.value());
                changed = true;
            }
        }
        answered->release();
        if (changed && arrived)
            arrived();
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            moveOutOfSettings(it.key(), it.value());
    });
}

bool ApiKeyStore::waitForLoad(std::chrono::milliseconds limit) const
{
    std::shared_ptr<QSemaphore> answered;
    {
        std::lock_guard guard(m_mutex);
        answered = m_loadAnswered;
    }
    if (!answered || !answered->tryAcquire(1, int(limit.count())))
        return false;
    answered->release();  // for the next wait
    return true;
}

bool ApiKeyStore::finishWrites(std::chrono::milliseconds limit)
{
    {
        // A read still waiting for a silent keychain is no reason to hold the quit up.
        std::lock_guard guard(m_mutex);
        if (m_queuedChanges == 0)
            return true;
    }
    return m_worker.waitForDone(int(limit.count()));
}

void ApiKeyStore::moveOutOfSettings(const QString& storageName, const QString& keychainItem)
{
    const std::optional<QString> legacy = m_defaults.stringValue(storageName);
    if (!legacy || legacy->isEmpty())
        return;
    {
        // A key the user stores this run replaces the legacy copy on its own.
        std::lock_guard guard(m_mutex);
        if (m_storedThisRun.contains(storageName))
            return;
    }
    if (!keychainItem.isEmpty()) {
        // The keychain's item wins over the legacy copy, which is then never read again.
        m_defaults.remove(storageName);
        logToFile(QStringLiteral("Keychain: removed the copy of ") + storageName +
                  QStringLiteral(" left in the settings file — the keychain already holds that key"));
        return;
    }
    if (!m_keychain.write(storageName, *legacy)) {
        logToFile(QStringLiteral("Keychain: could not store ") + storageName +
                  QStringLiteral(" — its copy stays in the settings file"));
        return;
    }
    {
        std::lock_guard guard(m_mutex);
        // Held before the settings copy goes, so that a reader never finds neither.
        if (!m_storedThisRun.contains(storageName))
            m_items.insert(storageName, *legacy);
    }
    m_defaults.remove(storageName);
    logToFile(QStringLiteral("Keychain: moved ") + storageName + QStringLiteral(" from the settings file to the keychain"));
}

QString ApiKeyStore::item(const QString& storageName) const
{
    std::lock_guard guard(m_mutex);
    return m_items.value(storageName);
}

void ApiKeyStore::store(const QString& storageName, const QString& key)
{
    {
        std::lock_guard guard(m_mutex);
        m_items.insert(storageName, key);
        m_storedThisRun.insert(storageName);
        ++m_queuedChanges;
    }
    if (key.isEmpty())
        m_defaults.remove(storageName);
    m_worker.start([this, storageName, key] {
        if (key.isEmpty()) {
            if (!m_keychain.remove(storageName))
                logToFile(QStringLiteral("Keychain: could not delete ") + storageName +
                          QStringLiteral(" — it may come back at the next launch"));
        } else if (m_keychain.write(storageName, key)) {
            m_defaults.remove(storageName);
        } else {
            logToFile(QStringLiteral("Keychain: could not store ") + storageName +
                      QStringLiteral(" — the key is kept for this session only"));
        }
        std::lock_guard guard(m_mutex);
        --m_queuedChanges;
    });
}
