#pragma once

#include "services/backend/BackendAuthEvent.h"

#include <QFuture>
#include <QPromise>

#include <deque>
#include <memory>
#include <mutex>

// An unbounded queue of sign-in events that one consumer awaits one after another:
//
//   void Observer::awaitNext(std::shared_ptr<BackendAuthEventStream> stream)
//   {
//       stream->next().then(this, [this, stream](BackendAuthEvent event) {
//           handle(event);
//           awaitNext(stream);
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
