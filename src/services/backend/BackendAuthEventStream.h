#pragma once

#include "services/backend/BackendAuthEvent.h"

#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>
#include <mutex>

// An unbounded queue of sign-in events that one consumer awaits one after another. The consumer
// keeps the stream; a continuation must not, since the stream holds the pending continuation and
// the two would keep each other alive:
//
//   void Observer::awaitNext()
//   {
//       m_stream->next().then(this, [this](BackendAuthEvent event) {
//           handle(event);
//           awaitNext();
//       });
//   }
//   Observer::~Observer() { m_stream->close(); }
//
// Others may hold the stream too (the task that subscribes it, the service while it delivers), so
// it can outlive its consumer; a consumer that goes closes it first. Events are never dropped
// while the consumer is busy. A stream nobody feeds never yields.
class BackendAuthEventStream
{
public:
    // The oldest event not yet taken; finishes when one is there. One pending call at a time.
    // Once closed, a cancelled future.
    QFuture<BackendAuthEvent> next();
    // Safe from any thread.
    void push(BackendAuthEvent event);
    // Ends the stream for its consumer, on the consumer's thread: the pending wait is cancelled,
    // a delivery running on another thread is waited for, later events are discarded. After it
    // no continuation of the consumer runs again, so none can outlive the object it runs in.
    void close();

private:
    // Held while an event is handed to the consumer, so that close() can wait for the handing;
    // recursive, since a continuation run by the handing may close the stream or push to it.
    std::recursive_mutex m_delivery;
    std::mutex m_mutex;
    bool m_closed = false;
    std::deque<BackendAuthEvent> m_queued;
    std::unique_ptr<QPromise<BackendAuthEvent>> m_waiting;
};
