// Shows the History tab ("history"), the first-run window ("onboarding") or the sign-in sheet
// against the backend at the given address ("signin <url> <key>") for the desktop tests and
// reports what a person would see, one line each on standard output:
//   ready                         the window is shown and active
//   row:<x>,<y>                   screen point inside the first History row
//   rows:<a>|<b>|...              the History rows, whenever they change
//   bar:shown / bar:hidden        the History list's scroll bar appeared or went away
//   focus:<text>                  the focused button's text, the size or output its row shows, or
//                                 the focused field's name
//   menu:open / menu:closed       a context menu appeared or went away
//   clipboard:<text>              the clipboard's text, whenever it changes
//   model:<raw value>             the stored model choice, whenever it changes
//   step:<step>                   the first-run step (0, 1, 2) or the sheet's step (email, code,
//                                 signedIn), whenever it changes
//   error:<text>                  the sheet's error line, whenever it changes
//   closed                        the window closed
// Standard input takes "history <a>|<b>|...": the history becomes these entries, newest first.
#include "FakeAccessibilityTrust.h"
#include "FakeKeychain.h"
#include "FakeSystemSettings.h"
#include "FakeSystemSounds.h"
#include "TargetLines.h"
#include "models/AppState.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "services/backend/SupabaseService.h"
#include "views/account/SignInSheet.h"
#include "views/onboarding/OnboardingWindow.h"
#include "views/settings/HistoryTab.h"
#include "views/settings/HistoryTabRow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <memory>
#include <unistd.h>

namespace {

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

void report(const QString& line)
{
    out() << line << Qt::endl;
}

QList<TranscriptionEntry> entries(const QString& texts)
{
    QList<TranscriptionEntry> list;
    for (const QString& text : texts.split(QLatin1Char('|'))) {
        TranscriptionEntry entry;
        entry.cleanedText = text;
        entry.originalText = text.toLower();
        list << entry;
    }
    return list;
}

// What identifies the focused widget to a person: a button's text, or the first label of a row.
QString describe(QWidget* widget)
{
    if (!widget)
        return {};
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* row = qobject_cast<HistoryTabRow*>(widget))
        return row->entry().cleanedText;
    if (qobject_cast<QLineEdit*>(widget))
        return widget->objectName();
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            return label->text();
    return widget->metaObject()->className();
}

QString currentStep(const OnboardingWindow* onboarding, const SignInSheet* sheet)
{
    if (onboarding)
        return QString::number(onboarding->currentStep());
    if (!sheet)
        return {};
    switch (sheet->step()) {
    case SignInSheet::SignInStep::Email: return QStringLiteral("email");
    case SignInSheet::SignInStep::Code: return QStringLiteral("code");
    case SignInSheet::SignInStep::SignedIn: return QStringLiteral("signedIn");
    }
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A closed window is reported, and the test ends the target.
    app.setQuitOnLastWindowClosed(false);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("history");

    FakeKeychain keychain;
    FakeSystemSounds sounds;
    FakeAccessibilityTrust trust;
    FakeSystemSettings systemSettings;
    AppState appState(UserDefaults::standard(), keychain, sounds, Pasteboard::general(), trust);

    std::optional<SupabaseService> backend;
    std::unique_ptr<QWidget> window;
    HistoryTab* historyTab = nullptr;
    OnboardingWindow* onboarding = nullptr;
    SignInSheet* sheet = nullptr;
    if (mode == QLatin1String("onboarding")) {
        window = std::make_unique<OnboardingWindow>(appState, UserDefaults::standard(), trust, systemSettings,
                                                    [] { return true; }, [] { return true; });
        onboarding = static_cast<OnboardingWindow*>(window.get());
    } else if (mode == QLatin1String("signin") && argc > 3) {
        backend.emplace(BackendConfiguration{QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])},
                        keychain);
        window = std::make_unique<SignInSheet>(*backend);
        sheet = static_cast<SignInSheet*>(window.get());
        QObject::connect(sheet, &QDialog::finished, &app, [] { report(QStringLiteral("closed")); });
    } else {
        appState.setTranscriptionHistory(entries(QStringLiteral("Ship it, now.|Remind me tomorrow.")));
        auto tab = std::make_unique<HistoryTab>(appState);
        historyTab = tab.get();
        window = std::move(tab);
        window->resize(600, 400);
    }
    window->setWindowTitle(QStringLiteral("Views target"));

    QObject::connect(qApp, &QApplication::focusChanged, &app,
                     [](QWidget*, QWidget* now) { report(QStringLiteral("focus:") + describe(now)); });
    QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, &app,
                     [] { report(QStringLiteral("clipboard:") + QApplication::clipboard()->text()); });

    // The rows and the menu are watched rather than hooked, as a person watches the screen.
    QStringList shownRows;
    bool menuOpen = false;
    QString storedModel = rawValue(appState.selectedModel());
    QString shownStep;
    QString shownError;
    std::optional<bool> barShown;
    bool ready = false;
    bool closed = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (const bool open = QApplication::activePopupWidget() != nullptr; open != menuOpen) {
            menuOpen = open;
            report(open ? QStringLiteral("menu:open") : QStringLiteral("menu:closed"));
        }
        if (const QString model = rawValue(appState.selectedModel()); model != storedModel) {
            storedModel = model;
            report(QStringLiteral("model:") + model);
        }
        if (const QString step = currentStep(onboarding, sheet); step != shownStep) {
            shownStep = step;
            report(QStringLiteral("step:") + step);
        }
        if (const QString error = sheet ? sheet->errorMessage().value_or(QString()) : QString(); error != shownError) {
            shownError = error;
            report(QStringLiteral("error:") + error);
        }
        if (ready && onboarding && !onboarding->isVisible() && !closed) {
            closed = true;
            report(QStringLiteral("closed"));
        }
        if (!historyTab)
            return;
        QStringList rows;
        for (HistoryTabRow* row : historyTab->rows())
            rows << row->entry().cleanedText;
        if (rows != shownRows) {
            shownRows = rows;
            report(QStringLiteral("rows:") + rows.join(QLatin1Char('|')));
        }
        if (const auto* list = historyTab->findChild<QScrollArea*>()) {
            if (const bool now = list->verticalScrollBar()->isVisible(); now != barShown) {
                barShown = now;
                report(now ? QStringLiteral("bar:shown") : QStringLiteral("bar:hidden"));
            }
        }
    });
    watch.start();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    followInput(input, &app, [&](const QString& command) {
        if (command.startsWith(QLatin1String("history ")))
            appState.setTranscriptionHistory(entries(command.mid(8)));
    });

    window->show();
    window->activateWindow();
    // The tests press keys and click at the row from "ready" on. Under a window manager the window
    // takes keys, and stands where it was placed, only once the manager has mapped and focused it.
    QElapsedTimer sinceShown;
    sinceShown.start();
    QTimer readyCheck;
    readyCheck.setInterval(20);
    QObject::connect(&readyCheck, &QTimer::timeout, &app, [&] {
        if (sinceShown.elapsed() < 200 || !window->isActiveWindow())
            return;
        readyCheck.stop();
        if (historyTab && !historyTab->rows().isEmpty()) {
            HistoryTabRow* row = historyTab->rows().constFirst();
            const QPoint at = row->mapToGlobal(row->rect().center());
            report(QStringLiteral("row:%1,%2").arg(at.x()).arg(at.y()));
        }
        ready = true;
        report(QStringLiteral("ready"));
    });
    readyCheck.start();
    return app.exec();
}
