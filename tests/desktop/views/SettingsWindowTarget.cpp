// Opens the settings window on the History tab, as the menu's "Settings..." does, and reports
// what a person would see, one line each on standard output:
//   window:<X window id>          a settings window is shown and active
//   row:<x>,<y>                   screen point inside its first History row
//   menu:open / menu:closed       a context menu appeared or went away
//   alert:open / alert:closed     the update alert appeared or went away
//   window:gone                   the settings window was released
//   tab:<raw value>               the tab shown, whenever it changes
//   historyRows:<count>           the History rows shown, whenever their number changes
//   historyBar:shown / hidden     the History list's scroll bar appeared or went away
// Standard input takes "open" (the menu's "Settings..."), "alert" (the update alert, as the
// update notice of the menu shows it), "tab <raw value>" (a click on that tab), "search <text>"
// (the History search field holds the text) and "history <a>|<b>|..." (the history becomes
// these entries, newest first).
#include "FakeAccessibilityTrust.h"
#include "FakeKeychain.h"
#include "FakeSystemSounds.h"
#include "TargetLines.h"
#include "models/AppState.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "views/settings/HistoryTabRow.h"
#include "views/settings/SettingsTab.h"
#include "views/settings/SettingsWindow.h"
#include "views/settings/SettingsWindowManager.h"
#include "views/update/UpdateAlertBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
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

QList<TranscriptionEntry> entries(const QString& texts)
{
    QList<TranscriptionEntry> list;
    for (const QString& text : texts.split(QLatin1Char('|')))
        list << entry(text);
    return list;
}

// The scroll area of the History list, inside the History page.
QScrollArea* historyList(const SettingsWindow& window)
{
    QWidget* page = window.page(SettingsTab::history);
    return page ? page->findChild<QScrollArea*>() : nullptr;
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
    QString shownTab;
    qsizetype shownRows = -1;
    std::optional<bool> barShown;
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
        if (!shown)
            return;
        if (const QString tab = rawValue(shown->currentTab()); tab != shownTab) {
            shownTab = tab;
            report(QStringLiteral("tab:") + tab);
        }
        const QList<HistoryTabRow*> rows = shown->findChildren<HistoryTabRow*>();
        const auto isShown = [](const QWidget* row) { return !row->isHidden(); };
        if (const qsizetype now = std::count_if(rows.cbegin(), rows.cend(), isShown); now != shownRows) {
            shownRows = now;
            report(QStringLiteral("historyRows:%1").arg(now));
        }
        if (QScrollArea* list = historyList(*shown)) {
            if (const bool now = list->verticalScrollBar()->isVisible(); now != barShown) {
                barShown = now;
                report(now ? QStringLiteral("historyBar:shown") : QStringLiteral("historyBar:hidden"));
            }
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
        else if (command.startsWith(QLatin1String("tab ")) && shown)
            shown->selectTab(settingsTabFromRaw(command.mid(4)).value_or(SettingsTab::home));
        else if (command.startsWith(QLatin1String("search ")) && shown) {
            for (QLineEdit* field : shown->findChildren<QLineEdit*>())
                if (field->accessibleName() == QLatin1String("Search history"))
                    field->setText(command.mid(7));
        } else if (command.startsWith(QLatin1String("history ")))
            appState.setTranscriptionHistory(entries(command.mid(8)));
    });

    open();
    return app.exec();
}
