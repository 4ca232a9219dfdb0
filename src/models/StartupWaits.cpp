#include "models/StartupWaits.h"

#include <QCoreApplication>
#include <QTimer>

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
        QMetaObject::invokeMethod(
            app, [app, delay, work = std::move(work)] { QTimer::singleShot(delay, app, work); },
            Qt::QueuedConnection);
    }
};

}  // namespace

StartupWaits& StartupWaits::system()
{
    static SystemStartupWaits waits;
    return waits;
}
