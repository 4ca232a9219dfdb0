#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Runs `work` on a thread of its own and waits for it at most `bound`. A run still going then is
// taken to hang on opening the FIFO at `fifo` for writing: its other end is opened and drained
// until the run ends, which ends such a wait, so that the test fails instead of hanging.
inline bool finishesWithinUnlessWritingTo(std::chrono::seconds bound, const std::function<void()>& work,
                                          const QString& fifo)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    const bool inTime = finished.wait_for(bound) == std::future_status::ready;
    int reader = -1;
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (reader < 0)
            reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
        char sink[64 * 1024];
        while (reader >= 0 && ::read(reader, sink, sizeof sink) > 0) {
        }
    }
    if (reader >= 0)
        ::close(reader);
    worker.join();
    return inTime;
}
