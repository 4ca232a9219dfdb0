// Opens the settings window on the History tab, as the menu's "Settings..." does, and reports
// what a person would see, one line each on standard output:
//   window:<X window id>          a settings window is shown and active
//   row:<x>,<y>                   screen point inside its first History row
//   menu:open / menu:closed       a context menu appeared or went away
//   alert:open / alert:closed     the update alert appeared or went away
//   window:gone                   the settings window was released
// Standard input takes "open" (the menu's "Settings...") and "alert" (the update alert, as the
// update notice of the menu shows it).
#include "FakeAccessibilityTrust.h"
#include "FakeKeychain.h"
#include "FakeSystemSounds.h"
#include "TargetLines.h"
#include "models/AppState.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "views/settings/HistoryTabRow.h"
#include "views/settings/SettingsWindow.h"
#include "views/settings/SettingsWindowManager.h"
#include "views/update/UpdateAlertBox.h"

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

namespace {

void report(const QString& line)
{
    static QTextStream stream(stdout);
    stream << line << Qt::endl;
}

TranscriptionEntry entry(const QString& text)
{
    TranscriptionEntry e;
    e.cleanedText = text;
    e.originalText = text.toLower();
    return e;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // As in the program: it lives on in the tray with no window open.
    QApplication::setQuitOnLastWindowClosed(false);
    FakeKeychain keychain;
    FakeSystemSounds sounds;
    FakeAccessibilityTrust trust;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(QStringLiteral("settingsTabSchemaVersion"), qint64(1));
    defaults.set(QStringLiteral("settingsLastTab"), QStringLiteral("history"));
    AppState appState(defaults, keychain, sounds, Pasteboard::general(), trust);
    appState.setTranscriptionHistory({entry(QStringLiteral("Ship it, now.")), entry(QStringLiteral("Remind me."))});

    SettingsWindowManager manager(appState, defaults);
    UpdateAlertBox alert;
    QPointer<SettingsWindow> shown;
    const auto open = [&] {
        manager.open();
        shown = manager.window();
        QObject::connect(shown, &QObject::destroyed, &app, [] { report(QStringLiteral("window:gone")); });
        // Reported once the window is laid out and mapped.
        QTimer::singleShot(300, shown, [&] {
            const QList<HistoryTabRow*> rows = shown->findChildren<HistoryTabRow*>();
            if (!rows.isEmpty()) {
                const QPoint at = rows.constFirst()->mapToGlobal(rows.constFirst()->rect().center());
                report(QStringLiteral("row:%1,%2").arg(at.x()).arg(at.y()));
            }
            report(QStringLiteral("window:%1").arg(shown->winId()));
        });
    };

    bool menuOpen = false, alertOpen = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (const bool now = QApplication::activePopupWidget() != nullptr; now != menuOpen) {
            menuOpen = now;
            report(now ? QStringLiteral("menu:open") : QStringLiteral("menu:closed"));
        }
        if (const bool now = QApplication::activeModalWidget() != nullptr; now != alertOpen) {
            alertOpen = now;
            report(now ? QStringLiteral("alert:open") : QStringLiteral("alert:closed"));
        }
    });
    watch.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    followInput(input, &app, [&](const QString& command) {
        if (command == QLatin1String("open"))
            open();
        else if (command == QLatin1String("alert"))
            QMetaObject::invokeMethod(
                &app, [&] { alert.runUpdateAlert(QStringLiteral("Murmora v9.9.9 Available"), QStringLiteral("Notes")); },
                Qt::QueuedConnection);
    });

    open();
    return app.exec();
}
