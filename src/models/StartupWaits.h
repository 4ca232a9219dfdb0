#pragma once

#include <chrono>
#include <functional>

// The waits of start-up and model loading: the pauses between load attempts and the network
// wait's time-out. Tests put their own in place so that neither takes real time.
class StartupWaits
{
public:
    virtual ~StartupWaits() = default;

    // Blocks the calling thread (never the main thread) for the duration.
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    // Runs the work once after the delay, on a thread of its own choosing; it is never cancelled.
    virtual void runAfter(std::chrono::milliseconds delay, std::function<void()> work) = 0;

    // Real time: a thread sleep, and a timer on the application's main thread.
    static StartupWaits& system();
};
