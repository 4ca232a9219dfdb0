#include "models/StartupWaits.h"

#include "platform/FullDelay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <thread>

namespace {

class SystemStartupWaits final : public StartupWaits
{
public:
    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

    void runAfter(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // A timer needs the event loop of its thread; the main thread's runs for the whole program.
        // The delay is counted from now, and kept to the full (the network wait's 30 s).
        const QDeadlineTimer deadline(delay, Qt::PreciseTimer);
        QMetaObject::invokeMethod(
            app, [app, deadline, work = std::move(work)] { runAtDeadline(app, deadline, work); },
            Qt::QueuedConnection);
    }
};

}  // namespace

StartupWaits& StartupWaits::system()
{
    static SystemStartupWaits waits;
    return waits;
}
