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
//
// Events are never dropped while the consumer is busy. A stream nobody feeds never yields.
class BackendAuthEventStream
{
public:
    // The oldest event not yet taken; finishes when one is there. One pending call at a time.
    QFuture<BackendAuthEvent> next();
    // Safe from any thread.
    void push(BackendAuthEvent event);

private:
    std::mutex m_mutex;
    std::deque<BackendAuthEvent> m_queued;
    std::unique_ptr<QPromise<BackendAuthEvent>> m_waiting;
};
