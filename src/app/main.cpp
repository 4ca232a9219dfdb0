#include "log/LogFile.h"
#include "app/MurmoraApp.h"
#include "app/SessionChecks.h"
#include "app/SignalQuitter.h"
#include "platform/UserDefaults.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The program from its start to Quit. Returning destroys the application, which hands a
// clipboard this program owns (a text left there for the user to paste) to the desktop's
// clipboard manager, so that the text outlives the program.
int runUntilQuit(char* argv[])
{
    // The program reads no arguments: a URL it is started with changes nothing.
    static int programArgc = 1;
    QApplication app(programArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Murmora"));
    QApplication::setApplicationVersion(QStringLiteral(MURMORA_VERSION));
    // A tray program: closing a window never ends it, only Quit does.
    QApplication::setQuitOnLastWindowClosed(false);

    switch (claimSessionInstance()) {
    case InstanceClaim::claimed:
        break;
    case InstanceClaim::alreadyRunning:
        std::printf("Murmora is already running in this session.\n");
        return EXIT_SUCCESS;
    case InstanceClaim::noSessionBus:
        std::fprintf(stderr, "Murmora: no session bus, so a second Murmora would not be noticed.\n");
        break;
    }

    // The settings store reports a settings file it had to move aside; that line belongs in the log.
    UserDefaults::setStandardDiagnostics([](const QString& line) { logToFile(line); });

    SignalQuitter signalQuitter;
    MurmoraApp murmora;
    return app.exec();
}

}  // namespace

int main(int, char* argv[])
{
    // The hot keys, the push-to-talk key and the paste speak X11, also under Xwayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (qgetenv("QT_QPA_PLATFORM") == "xcb") {
        if (const QString missing = missingGraphicalSession(); !missing.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(missing));
            return EXIT_FAILURE;
        }
    }

    const int code = runUntilQuit(argv);

    // A model load may still run on its own thread, waiting for the network or between attempts;
    // the static objects it uses are not destroyed under it: the process ends here.
    std::fflush(nullptr);
#ifdef __SANITIZE_ADDRESS__
    // _Exit skips the sanitizer's leak check at exit: the program's own leaks are checked here.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}
