#pragma once

#include "platform/Keychain.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// How long a hanging keyring holds each call in the tests, and the main-thread time a step may
// take meanwhile: far below the hang, far above what the step itself needs on a loaded machine.
inline constexpr std::chrono::seconds keyringHang{5};
inline constexpr std::chrono::milliseconds mainThreadBudget{1000};

// An in-memory keychain; `available = false` behaves like a locked or missing secret store.
// With a block set, every call first hangs for that long, or until unblock(), like a keyring
// that shows a prompt or whose daemon no longer answers.
class FakeKeychain final : public Keychain
{
public:
    std::optional<QString> read(const QString& storageName) override
    {
        std::unique_lock lock(m_mutex);
        hang(lock);
        if (!available || !m_items.contains(storageName))
            return std::nullopt;
        return m_items.value(storageName);
    }
    bool write(const QString& storageName, const QString& secret) override
    {
        std::unique_lock lock(m_mutex);
        hang(lock);
        if (!available)
            return false;
        m_items.insert(storageName, secret);
        m_written << secret;
        return true;
    }
    bool remove(const QString& storageName) override
    {
        std::unique_lock lock(m_mutex);
        hang(lock);
        if (!available)
            return false;
        m_items.remove(storageName);
        return true;
    }

    void blockFor(std::chrono::milliseconds duration)
    {
        std::lock_guard guard(m_mutex);
        m_block = duration;
    }
    // Ends the block, also for the calls hanging in it now.
    void unblock()
    {
        std::lock_guard guard(m_mutex);
        m_block = std::chrono::milliseconds::zero();
        m_unblocked.notify_all();
    }
    // The secrets written, in the order they were written.
    QStringList written() const
    {
        std::lock_guard guard(m_mutex);
        return m_written;
    }

    // Tests switch it while calls of a background thread read it.
    std::atomic<bool> available = true;

private:
    void hang(std::unique_lock<std::mutex>& lock)
    {
        m_unblocked.wait_for(lock, m_block, [this] { return m_block == std::chrono::milliseconds::zero(); });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_unblocked;
    std::chrono::milliseconds m_block{0};
    QHash<QString, QString> m_items;
    QStringList m_written;
};
