#include "app/LogFile.h"
#include "app/SignalQuitter.h"
#include "platform/UserDefaults.h"
#include "views/menu/MenuBarView.h"
#include "views/settings/SettingsWindowManager.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Murmora"));
    QApplication::setApplicationVersion(QStringLiteral(MURMORA_VERSION));
    // A tray program: closing a window never ends it, only Quit does.
    QApplication::setQuitOnLastWindowClosed(false);

    // The settings store reports a settings file it had to move aside; that line belongs in the log.
    UserDefaults::setStandardDiagnostics([](const QString& line) { logToFile(line); });

    SignalQuitter signalQuitter;
    logToFile(QStringLiteral("App init called"));

    SettingsWindowManager::shared();
    QMenu menu;
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] { MenuBarView::shared().populate(menu); });
    MenuBarView::shared().populate(menu);
    QSystemTrayIcon tray(QIcon::fromTheme(QStringLiteral("audio-input-microphone")));
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("Murmora"));
    tray.show();

    return app.exec();
}
