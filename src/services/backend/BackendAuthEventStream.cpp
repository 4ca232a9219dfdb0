#include "services/backend/BackendAuthEventStream.h"

QFuture<BackendAuthEvent> BackendAuthEventStream::next()
{
    std::lock_guard guard(m_mutex);
    if (m_closed)
        return QFuture<BackendAuthEvent>();
    if (!m_queued.empty()) {
        const BackendAuthEvent event = m_queued.front();
        m_queued.pop_front();
        return QtFuture::makeReadyFuture(event);
    }
    m_waiting = std::make_unique<QPromise<BackendAuthEvent>>();
    m_waiting->start();
    return m_waiting->future();
}

void BackendAuthEventStream::push(BackendAuthEvent event)
{
    std::lock_guard delivery(m_delivery);
    std::unique_ptr<QPromise<BackendAuthEvent>> waiting;
    {
        std::lock_guard guard(m_mutex);
        if (m_closed)
            return;
        if (!m_waiting) {
            m_queued.push_back(event);
            return;
        }
        waiting = std::move(m_waiting);
    }
    // Finished outside the queue's lock: a continuation may run here and ask for the next event.
    waiting->addResult(event);
    waiting->finish();
}

void BackendAuthEventStream::close()
{
    std::lock_guard delivery(m_delivery);
    std::unique_ptr<QPromise<BackendAuthEvent>> waiting;
    {
        std::lock_guard guard(m_mutex);
        m_closed = true;
        m_queued.clear();
        waiting = std::move(m_waiting);
    }
    // Cancelled here, while the consumer still stands for its continuation.
    waiting.reset();
}
