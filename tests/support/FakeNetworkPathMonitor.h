#pragma once

#include "platform/NetworkPathMonitor.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The network as a test decides it. `factory()` makes monitors that report to the test: each
// started one gets `onStart` at once (when set) and every later report(). A monitor keeps
// reporting after it is cancelled, as a report already under way would, so the waiting side's
// own guard is what a test sees. Safe from any thread.
class FakeNetworkPaths
{
public:
    std::optional<NetworkPathStatus> onStart;

    std::function<std::unique_ptr<NetworkPathMonitor>()> factory()
    {
        return [this] { return std::make_unique<Monitor>(*this); };
    }

    void report(NetworkPathStatus status)
    {
        std::vector<NetworkPathMonitor::PathUpdateHandler> handlers;
        {
            std::lock_guard guard(m_mutex);
            handlers = m_handlers;
        }
        for (const auto& handler : handlers)
            handler(status);
    }

    // Forgets every monitor made so far (they report nowhere from now on) and the counts.
    void reset()
    {
        std::lock_guard guard(m_mutex);
        m_handlers.clear();
        m_cancels = 0;
        onStart.reset();
    }

    int started() const { std::lock_guard guard(m_mutex); return int(m_handlers.size()); }
    int cancels() const { std::lock_guard guard(m_mutex); return m_cancels; }

private:
    class Monitor final : public NetworkPathMonitor
    {
    public:
        explicit Monitor(FakeNetworkPaths& paths) : m_paths(paths) {}
        void start(PathUpdateHandler handler) override
        {
            std::optional<NetworkPathStatus> first;
            {
                std::lock_guard guard(m_paths.m_mutex);
                m_paths.m_handlers.push_back(handler);
                first = m_paths.onStart;
            }
            if (first)
                handler(*first);
        }
        void cancel() override
        {
            std::lock_guard guard(m_paths.m_mutex);
            ++m_paths.m_cancels;
        }

    private:
        FakeNetworkPaths& m_paths;
    };

    mutable std::mutex m_mutex;
    std::vector<NetworkPathMonitor::PathUpdateHandler> m_handlers;
    int m_cancels = 0;
};
