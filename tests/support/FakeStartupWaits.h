#pragma once

#include "models/StartupWaits.h"

#include <mutex>
#include <vector>

// Waits that take no time. Sleeps are recorded (and `onSleep` runs in them); delayed work is
// kept until fireDue() runs it, or runs at once with `fireAtOnce`. Safe from any thread.
class FakeStartupWaits final : public StartupWaits
{
public:
    bool fireAtOnce = false;
    std::function<void(std::chrono::milliseconds)> onSleep;

    void sleep(std::chrono::milliseconds duration) override
    {
        std::function<void(std::chrono::milliseconds)> hook;
        {
            std::lock_guard guard(m_mutex);
            m_sleeps.push_back(duration);
            hook = onSleep;
        }
        if (hook)
            hook(duration);
    }

    void runAfter(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        {
            std::lock_guard guard(m_mutex);
            m_delays.push_back(delay);
            if (!fireAtOnce) {
                m_due.push_back(std::move(work));
                return;
            }
        }
        work();
    }

    // Runs the delayed work kept so far, as if its time had come.
    void fireDue()
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard guard(m_mutex);
            due.swap(m_due);
        }
        for (const auto& work : due)
            work();
    }

    std::vector<std::chrono::milliseconds> sleeps() const { std::lock_guard guard(m_mutex); return m_sleeps; }
    std::vector<std::chrono::milliseconds> delays() const { std::lock_guard guard(m_mutex); return m_delays; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::vector<std::chrono::milliseconds> m_delays;
    std::vector<std::function<void()>> m_due;
};
