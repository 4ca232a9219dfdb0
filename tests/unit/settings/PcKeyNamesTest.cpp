#include "FakeGlobalHotkeys.h"
#include "FakeModifierKeyMonitor.h"
#include "FakeSystemSettings.h"
#include "AppStateFixture.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "platform/UserDefaults.h"
#include "services/desktop/HotkeyService.h"
#include "services/update/UpdateService.h"
#include "views/menu/MenuBarView.h"
#include "views/onboarding/OnboardingWindow.h"
#include "views/settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextEdit>

#include <functional>
#include <memory>

namespace {

// Names a Linux user does not find on a PC keyboard or desktop.
const QList<QRegularExpression> macNames{
    QRegularExpression(QStringLiteral("Cmd")),
    QRegularExpression(QStringLiteral("[⌘⌥⌃⇧]")),
    QRegularExpression(QStringLiteral("\\b(Option|Opt|Command)\\b")),
    QRegularExpression(QStringLiteral("\\bMac\\b|macOS")),
    QRegularExpression(QStringLiteral("System Settings")),
    // The macOS permission; here auto-type rests on the X server's XTest extension.
    QRegularExpression(QStringLiteral("Accessibility")),
};

void addActionTexts(const QList<QAction*>& actions, QStringList& texts)
{
    for (const QAction* action : actions) {
        texts << action->text() << action->toolTip();
        if (action->menu())
            addActionTexts(action->menu()->actions(), texts);
    }
}

// Every text a user can read in a window, hidden parts included: labels, buttons, group titles,
// picker entries, placeholders, tab titles, window titles, menu items and hover help.
QStringList readableTexts(const QWidget& root)
{
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        widgets << child;
    QStringList texts;
    for (const QWidget* widget : widgets) {
        texts << widget->windowTitle() << widget->toolTip();
        addActionTexts(widget->actions(), texts);
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << button->text();
        if (const auto* box = qobject_cast<const QGroupBox*>(widget))
            texts << box->title();
        if (const auto* field = qobject_cast<const QLineEdit*>(widget))
            texts << field->text() << field->placeholderText();
        if (const auto* edit = qobject_cast<const QTextEdit*>(widget))
            texts << edit->toPlainText() << edit->placeholderText();
        if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
            texts << edit->toPlainText() << edit->placeholderText();
        if (const auto* picker = qobject_cast<const QComboBox*>(widget)) {
            for (int i = 0; i < picker->count(); ++i)
                texts << picker->itemText(i) << picker->itemData(i, Qt::ToolTipRole).toString();
        }
        if (const auto* bar = qobject_cast<const QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i)
                texts << bar->tabText(i) << bar->tabToolTip(i);
        }
    }
    texts.removeAll(QString());
    return texts;
}

QPushButton* visibleButton(QWidget& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisibleTo(&window))
            return button;
    }
    return nullptr;
}

// The views with every warning showing: auto-type on without XTest, the microphone lost, a
// failed download and a toggle combination that holds all four modifiers.
struct Views : AppStateFixture
{
    // A model whose microphone is refused.
    struct Model : AppState
    {
        using AppState::AppState;
        bool isMicrophoneAuthorized() const override { return false; }
    };
    // Declared before the model, which owns the hotkey service that uses them.
    FakeGlobalHotkeys hotkeys;
    FakeModifierKeyMonitor modifierKeys;
    FakeSystemSettings systemSettings;
    UpdateService updates;
    Model appState{MODEL_ARGS(*this)};

    Views()
    {
        accessibility.trusted = false;
        UserDefaults::standard().set(QStringLiteral("hotkeyKeyCode"), qint64(2));
        UserDefaults::standard().set(QStringLiteral("hotkeyModifiers"), qint64(0x1b00));
        appState.setHotkeyService(new HotkeyService(hotkeys, modifierKeys, [] { return 0.0; }, &appState));
        appState.setIsModelLoaded(true);
        appState.setModelLoadFailed(true);
        appState.setLastTranscription(QStringLiteral("Ship it."));
    }

    QStringList menuTexts()
    {
        MenuBarView view(appState, updates, accessibility, pasteboard, systemSettings, [] {});
        QMenu menu;
        view.populate(menu);
        QStringList texts;
        addActionTexts(menu.actions(), texts);
        return texts;
    }
};

}  // namespace

using ReadTexts = std::function<QStringList(Views&)>;
Q_DECLARE_METATYPE(ReadTexts)

class PcKeyNamesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noMacNamesInWhatTheUserReads_data()
    {
        QTest::addColumn<ReadTexts>("read");
        QTest::newRow("menu, microphone lost") << ReadTexts([](Views& v) {
            v.appState.startRecording();  // refused: the microphone is gone
            return v.menuTexts();
        });
        QTest::newRow("menu, text left on the clipboard") << ReadTexts([](Views& v) {
            v.appState.setModelLoadFailed(false);  // it would stand in the status line instead
            v.appState.setAccessibilityFallbackActive(true);
            return v.menuTexts();
        });
        QTest::newRow("settings window, every tab") << ReadTexts([](Views& v) {
            SettingsWindow window(v.appState, v.defaults);
            return readableTexts(window);
        });
        QTest::newRow("first-run window, every step") << ReadTexts([](Views& v) {
            OnboardingWindow window(v.appState, v.defaults, v.accessibility, v.systemSettings, [] { return true; },
                                    [] { return true; });
            QStringList texts = readableTexts(window);
            visibleButton(window, QStringLiteral("Next"))->click();
            texts << readableTexts(window);
            visibleButton(window, QStringLiteral("Use Clipboard Instead"))->click();
            return texts << readableTexts(window);
        });
    }
    void noMacNamesInWhatTheUserReads()
    {
        QFETCH(ReadTexts, read);
        Views views;
        QStringList texts = read(views);
        texts.removeDuplicates();
        QVERIFY(!texts.isEmpty());
        QStringList offending;
        for (const QString& text : texts) {
            for (const QRegularExpression& name : macNames) {
                if (name.match(text).hasMatch())
                    offending << QStringLiteral("\"%1\" (%2)").arg(text, name.pattern());
            }
        }
        QVERIFY2(offending.isEmpty(), qPrintable(offending.join(QLatin1Char('\n'))));
    }
};

MURMORA_TEST_GUI_MAIN(PcKeyNamesTest)
#include "PcKeyNamesTest.moc"
