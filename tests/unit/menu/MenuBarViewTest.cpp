#include "FakeAccessibilityTrust.h"
#include "FakeGlobalHotkeys.h"
#include "FakeKeychain.h"
#include "FakeModifierKeyMonitor.h"
#include "FakePasteboard.h"
#include "FakeSystemSettings.h"
#include "FakeSystemSounds.h"
#include "MenuBarMenuDump.h"
#include "TestEnvironment.h"
#include "ContrastRatio.h"
#include "ThemePalettes.h"
#include "models/AppState.h"
#include "platform/UserDefaults.h"
#include "services/desktop/HotkeyService.h"
#include "services/update/UpdateService.h"
#include "views/menu/MenuBarView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>

#include <memory>

namespace {

// A model whose loads are counted and whose microphone can be refused.
class CountingModel : public AppState
{
public:
    using AppState::AppState;
    QFuture<void> loadModel() override
    {
        ++loads;
        loadedSizes << rawValue(selectedModel());
        return QtFuture::makeReadyFuture();
    }
    bool isMicrophoneAuthorized() const override { return microphone; }

    int loads = 0;
    QStringList loadedSizes;
    bool microphone = true;
};

const QStringList switchesAllOn{
    "[ ] Cloud Transcription", "[ ] Devanagari Hindi (शुद्ध हिंदी)", "[x] Auto-type", "[x] LLM Cleanup",
    "[x] Smart Punctuation",   "[x] Scratch That",
};

TranscriptionEntry entry(const QString& text)
{
    TranscriptionEntry e;
    e.cleanedText = text;
    e.originalText = text;
    return e;
}

QList<TranscriptionEntry> entries(int count)
{
    QList<TranscriptionEntry> list;
    for (int i = 1; i <= count; ++i)
        list << entry(QStringLiteral("entry %1").arg(i));
    return list;
}

}  // namespace

class MenuBarViewTest;
using MenuSetup = std::function<void(MenuBarViewTest&)>;
Q_DECLARE_METATYPE(MenuSetup)

class MenuBarViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeKeychain> m_keychain;
    FakeSystemSounds m_sounds;
    FakePasteboard m_pasteboard;
    FakeAccessibilityTrust m_trust;
    FakeSystemSettings m_systemSettings;
    FakeGlobalHotkeys m_hotkeys;
    FakeModifierKeyMonitor m_modifiers;
    std::unique_ptr<CountingModel> m_model;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<MenuBarView> m_view;
    int m_settingsOpened = 0;

    QStringList menuLines()
    {
        QMenu menu;
        m_view->populate(menu);
        return dumpMenu(menu);
    }
    // Builds the menu and chooses the item with this text.
    void choose(const QString& text)
    {
        QMenu menu;
        m_view->populate(menu);
        QAction* action = findAction(menu, text);
        QVERIFY2(action, qPrintable(text));
        action->trigger();
    }

private Q_SLOTS:
    void init()
    {
        for (const QString& key : QStringList{"hindiMode", "autoTypeEnabled", "llmCleanupEnabled",
                                              "smartPunctuationEnabled", "scratchThatEnabled", "useCloudTranscription",
                                              "selectedLLMProvider", "selectedModel", "hotkeyKeyCode", "hotkeyModifiers"})
            UserDefaults::standard().remove(key);
        m_keychain = std::make_unique<FakeKeychain>();
        m_hotkeys.refused.clear();
        m_pasteboard.text.reset();
        m_trust.trusted = true;
        m_systemSettings.opened.clear();
        m_settingsOpened = 0;
        m_model = std::make_unique<CountingModel>(UserDefaults::standard(), *m_keychain, m_sounds, m_pasteboard, m_trust);
        m_updates = std::make_unique<UpdateService>();
        m_view = std::make_unique<MenuBarView>(*m_model, *m_updates, m_trust, m_pasteboard, m_systemSettings,
                                               [this] { ++m_settingsOpened; });
    }
    void cleanup()
    {
        m_view.reset();
        m_model.reset();
    }

    // A keyring that hangs (a prompt, a daemon that no longer answers) never holds the menu up.
    void openingTheMenuNeverWaitsForTheKeychain()
    {
        m_model->setUseCloudTranscription(true);
        m_keychain->blockFor(keyringHang);
        QElapsedTimer timer;
        timer.start();
        const QStringList lines = menuLines();
        const qint64 elapsed = timer.elapsed();
        m_keychain->unblock();
        QVERIFY2(elapsed < mainThreadBudget.count(), qPrintable(QStringLiteral("%1 ms to open").arg(elapsed)));
        QCOMPARE(lines.first(), QStringLiteral("~Set Groq API key in Settings"));
        QVERIFY(lines.contains(QStringLiteral("Set API Key (Groq)...")));
    }

    void itemsForEachState_data()
    {
        QTest::addColumn<MenuSetup>("setUp");
        QTest::addColumn<QStringList>("expected");
        using Setup = MenuSetup;

        // The API-key hint stands in the default state (clean-up on, no provider key).
        const QStringList hint{"Set API Key (Groq)..."};
        QTest::newRow("fresh start: no hotkey service, model loading, empty history")
            << Setup([](MenuBarViewTest&) {})
            << (QStringList{"~Loading model...", "---", "~Start Recording (Super + D)", "---", "Model >"} + switchesAllOn +
                hint + QStringList{"---", "Settings...", "Quit"});

        QTest::newRow("five entries: no View All")
            << Setup([](MenuBarViewTest& t) {
                   t.m_model->setIsModelLoaded(true);
                   t.m_model->setTranscriptionHistory(entries(5));
                   t.m_model->setApiKey(LLMProvider::openAI, QStringLiteral("sk"));
               })
            << (QStringList{"~Ready — Super+D to start", "---", "Start Recording (Super + D)", "---", "Model >"} +
                switchesAllOn +
                QStringList{"---", "~Recent", "entry 1", "entry 2", "entry 3", "entry 4", "entry 5", "---",
                            "Settings...", "Quit"});

        QTest::newRow("six entries: five newest and View All")
            << Setup([](MenuBarViewTest& t) {
                   t.m_model->setIsModelLoaded(true);
                   t.m_model->setTranscriptionHistory(entries(6));
                   t.m_model->setLlmCleanupEnabled(false);
               })
            << (QStringList{"~Ready — Super+D to start", "---", "Start Recording (Super + D)", "---", "Model >",
                            "[ ] Cloud Transcription", "[ ] Devanagari Hindi (शुद्ध हिंदी)", "[x] Auto-type",
                            "[ ] LLM Cleanup", "[x] Smart Punctuation", "[x] Scratch That", "---", "~Recent", "entry 1",
                            "entry 2", "entry 3", "entry 4", "entry 5", "View All History...", "---", "Settings...",
                            "Quit"});

        QTest::newRow("failed load with cloud on: no retry")
            << Setup([](MenuBarViewTest& t) {
                   t.m_model->setModelLoadFailed(true);
                   t.m_model->setGroqApiKey(QStringLiteral("gsk"));
                   t.m_model->setUseCloudTranscription(true);
               })
            << (QStringList{"~Ready (Cloud) — Super+D to start", "---", "Start Recording (Super + D)", "---", "Model >",
                            "[x] Cloud Transcription"} +
                switchesAllOn.mid(1) + QStringList{"---", "Settings...", "Quit"});

        QTest::newRow("failed load with cloud off: retry")
            << Setup([](MenuBarViewTest& t) { t.m_model->setModelLoadFailed(true); })
            << (QStringList{"~Model download failed — Retry below", "⟳ Retry Model Download", "---", "---",
                            "~Start Recording (Super + D)", "---", "Model >"} +
                switchesAllOn + hint + QStringList{"---", "Settings...", "Quit"});

        QTest::newRow("not trusted with auto-type on, microphone lost, last output, hotkey service")
            << Setup([](MenuBarViewTest& t) {
                   t.m_trust.trusted = false;
                   t.m_model->setIsModelLoaded(true);
                   t.m_model->microphone = false;
                   t.m_model->startRecording();  // refused: the microphone is gone
                   t.m_model->setLastTranscription(QStringLiteral("Fish & chips"));
                   t.m_model->setHotkeyService(new HotkeyService(t.m_hotkeys, t.m_modifiers, [] { return 0.0; },
                                                                 t.m_model.get()));
                   UserDefaults::standard().set(QStringLiteral("hotkeyKeyCode"), qint64(40));
                   UserDefaults::standard().set(QStringLiteral("hotkeyModifiers"), qint64(768));
               })
            << (QStringList{"~Mic access revoked — fix in your desktop's Sound settings",
                            "~⚠️ Auto-type is OFF — no XTest keyboard control",
                            "Open Privacy Settings", "---",
                            "⚠️ Grant Microphone Access — Open Settings", "---", "~Fish & chips", "---",
                            "Start Recording (Shift + Super + K)", "---", "Model >"} +
                switchesAllOn + hint + QStringList{"---", "Settings...", "Quit"});

        QTest::newRow("toggle combination taken by another program: not offered")
            << Setup([](MenuBarViewTest& t) {
                   t.m_model->setIsModelLoaded(true);
                   t.m_model->setLlmCleanupEnabled(false);
                   t.m_hotkeys.refused = {{2, 256}};
                   auto* hotkeys = new HotkeyService(t.m_hotkeys, t.m_modifiers, [] { return 0.0; }, t.m_model.get());
                   hotkeys->registerHotkeys([] {}, [] {});
                   t.m_model->setHotkeyService(hotkeys);
               })
            << (QStringList{"~Ready — Super + D is taken; choose another in Settings → General", "---",
                            "Start Recording", "---", "Model >", "[ ] Cloud Transcription",
                            "[ ] Devanagari Hindi (शुद्ध हिंदी)", "[x] Auto-type", "[ ] LLM Cleanup",
                            "[x] Smart Punctuation", "[x] Scratch That", "---", "Settings...", "Quit"});

        QTest::newRow("not trusted with auto-type off: no warning")
            << Setup([](MenuBarViewTest& t) {
                   t.m_trust.trusted = false;
                   t.m_model->setAutoTypeEnabled(false);
                   t.m_model->setLlmCleanupEnabled(false);
               })
            << (QStringList{"~Loading model...", "---", "~Start Recording (Super + D)", "---", "Model >",
                            "[ ] Cloud Transcription", "[ ] Devanagari Hindi (शुद्ध हिंदी)", "[ ] Auto-type",
                            "[ ] LLM Cleanup", "[x] Smart Punctuation", "[x] Scratch That", "---", "Settings...",
                            "Quit"});

        QTest::newRow("hint names Claude; stored switches show")
            << Setup([](MenuBarViewTest& t) {
                   t.m_model->setSelectedLLMProvider(LLMProvider::claude);
                   t.m_model->setHindiMode(true);
                   t.m_model->setScratchThatEnabled(false);
               })
            << (QStringList{"~Loading model...", "---", "~Start Recording (Super + D)", "---", "Model >",
                            "[ ] Cloud Transcription", "[x] Devanagari Hindi (शुद्ध हिंदी)", "[x] Auto-type",
                            "[x] LLM Cleanup", "[x] Smart Punctuation", "[ ] Scratch That", "Set API Key (Claude)...",
                            "---", "Settings...", "Quit"});
    }
    void itemsForEachState()
    {
        QFETCH(MenuSetup, setUp);
        QFETCH(QStringList, expected);
        setUp(*this);
        QCOMPARE(menuLines(), expected);
    }

    void lastOutputIsAtMostThreeLines()
    {
        m_model->setLastTranscription(QString(QStringLiteral("word ")).repeated(200).trimmed());
        QMenu menu;
        m_view->populate(menu);
        const QStringList lines = dumpMenu(menu);
        const int separator = int(lines.indexOf(QStringLiteral("---")));
        QCOMPARE(separator, 4);  // status, then three lines of output
        QVERIFY(lines[3].endsWith(QStringLiteral("…")));
        for (int i = 1; i < separator; ++i) {
            QVERIFY(lines[i].startsWith(QLatin1Char('~')));
            QVERIFY(QFontMetrics(menu.font()).horizontalAdvance(lines[i].mid(1)) <= MenuBarView::recentRowWidth);
        }
    }

    // The spoken "new paragraph" leaves a blank line: it is one line of the three, and the text
    // after it still shows; breaks at the end add no lines.
    void lastOutputKeepsParagraphBreaks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one break") << "First point.\n\nSecond point."
                                   << QStringList{"~First point.", "~", "~Second point."};
        QTest::newRow("two breaks") << "One.\n\nTwo.\n\nThree." << QStringList{"~One.", "~", "~Two. …"};
        QTest::newRow("trailing break") << "Done.\n\n" << QStringList{"~Done."};
        QTest::newRow("break and trailing break") << "One.\n\nTwo.\n\n" << QStringList{"~One.", "~", "~Two."};
    }
    void lastOutputKeepsParagraphBreaks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, lines);
        m_model->setLastTranscription(text);
        const QStringList menu = menuLines();
        QCOMPARE(menu.mid(1, menu.indexOf(QStringLiteral("---")) - 1), lines);
    }

    void recentRowIsOneElidedLineAndCopiesTheWholeText()
    {
        const QString longText = QStringLiteral("First line\nsecond line ") + QString(QStringLiteral("more ")).repeated(80);
        m_model->setTranscriptionHistory({entry(longText)});
        m_pasteboard.text = QStringLiteral("before");
        QMenu menu;
        m_view->populate(menu);
        const QStringList lines = dumpMenu(menu);
        const int row = int(lines.indexOf(QStringLiteral("~Recent"))) + 1;
        QVERIFY(lines[row].startsWith(QStringLiteral("First line second line more")));
        QVERIFY(lines[row].endsWith(QStringLiteral("…")));
        QVERIFY(!lines[row].contains(QLatin1Char('\n')));
        menu.actions()[row]->trigger();
        QCOMPARE(m_pasteboard.text, std::optional<QString>(longText));
        QCOMPARE(m_model->transcriptionHistory().size(), 1);
    }

    void switchesWriteTheirKeys()
    {
        struct Row { const char* label; const char* key; bool before; };
        const Row rows[] = {
            {"Devanagari Hindi (शुद्ध हिंदी)", "hindiMode", false},
            {"Auto-type", "autoTypeEnabled", true},
            {"LLM Cleanup", "llmCleanupEnabled", true},
            {"Smart Punctuation", "smartPunctuationEnabled", true},
            {"Scratch That", "scratchThatEnabled", true},
            {"Cloud Transcription", "useCloudTranscription", false},
        };
        for (const Row& row : rows) {
            choose(QString::fromUtf8(row.label));
            QCOMPARE(UserDefaults::standard().boolValue(QString::fromLatin1(row.key)), std::optional<bool>(!row.before));
            choose(QString::fromUtf8(row.label));
            QCOMPARE(UserDefaults::standard().boolValue(QString::fromLatin1(row.key)), std::optional<bool>(row.before));
        }
    }

    void modelChoiceStoresAndLoadsEvenTheSameSize()
    {
        QMenu menu;
        m_view->populate(menu);
        QMenu* models = findAction(menu, QStringLiteral("Model"))->menu();
        QVERIFY(models);
        QStringList entries;
        for (QAction* action : models->actions())
            entries << (action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + action->text();
        QCOMPARE(entries, (QStringList{"[ ] Tiny (~75 MB)", "[x] Base (~140 MB)", "[ ] Small (~460 MB)",
                                       "[ ] Large V3 Turbo (~1.5 GB)", "[ ] Large V3 (~3 GB)"}));
        models->actions()[1]->trigger();  // the selected one
        QTRY_COMPARE(m_model->loads, 1);
        models->actions()[2]->trigger();
        QTRY_COMPARE(m_model->loads, 2);
        QCOMPARE(m_model->loadedSizes, (QStringList{"base", "small"}));
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("selectedModel")), std::optional<QString>("small"));
    }

    void recordItemFollowsTheDictation()
    {
        m_model->setIsModelLoaded(true);
        choose(QStringLiteral("Start Recording (Super + D)"));
        QVERIFY(m_model->isRecording());
        QVERIFY(menuLines().contains(QStringLiteral("Stop Recording (Super + D)")));
        choose(QStringLiteral("Stop Recording (Super + D)"));
        QVERIFY(!m_model->isRecording());
        QVERIFY(m_model->isFinalizingSession());
        // While the dictation finishes the item offers to start, and does nothing.
        choose(QStringLiteral("Start Recording (Super + D)"));
        QVERIFY(!m_model->isRecording());
    }

    void actionsReachTheirTargets()
    {
        m_trust.trusted = false;
        m_model->microphone = false;
        m_model->setIsModelLoaded(true);
        m_model->startRecording();
        m_model->setModelLoadFailed(true);
        m_model->setTranscriptionHistory(entries(6));
        choose(QStringLiteral("Open Privacy Settings"));
        choose(QStringLiteral("⚠️ Grant Microphone Access — Open Settings"));
        QCOMPARE(m_systemSettings.opened,
                 (QList<SystemSettings::Page>{SystemSettings::Page::privacy, SystemSettings::Page::sound}));
        choose(QStringLiteral("⟳ Retry Model Download"));
        QTRY_COMPARE(m_model->loads, 1);
        for (const char* item : {"Set API Key (Groq)...", "View All History...", "Settings..."})
            choose(QString::fromLatin1(item));
        QCOMPARE(m_settingsOpened, 3);

        QMenu menu;
        m_view->populate(menu);
        QCOMPARE(findAction(menu, QStringLiteral("Settings..."))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
        QCOMPARE(findAction(menu, QStringLiteral("Quit"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        // Rebuilding replaces every item, the submenu included.
        m_view->populate(menu);
        QCOMPARE(menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }

    // The status line, the last output and the "Recent" header read as text at AA contrast on
    // the menu as it is drawn, in a light and a dark theme, and stay out of reach of clicks and
    // the arrow keys.
    void textLinesReadAsTextAndStayUnclickable_data()
    {
        addThemeRows();
    }
    void textLinesReadAsTextAndStayUnclickable()
    {
        QFETCH(bool, dark);
        PaletteRestorer restorer;
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
        m_model->setIsModelLoaded(true);
        m_model->setLastTranscription(QStringLiteral("Fish & chips"));
        m_model->setTranscriptionHistory(entries(2));
        QMenu menu;
        m_view->populate(menu);
        menu.popup(QPoint(0, 0));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        const QImage shot = menu.grab().toImage();
        QVERIFY(QDir().mkpath(QStringLiteral(MURMORA_SCREENSHOT_DIR)));
        const qreal ratio = shot.devicePixelRatio();
        shot.save(QStringLiteral(MURMORA_SCREENSHOT_DIR "/menu-%1@%2x.png").arg(dark ? "dark" : "light").arg(ratio));
        const QColor disabledInk = menu.palette().color(QPalette::Disabled, QPalette::WindowText);

        QStringList measured;
        for (const QString& text : {m_model->statusText(), QStringLiteral("Fish & chips"), QStringLiteral("Recent")}) {
            QAction* action = findAction(menu, text);
            QVERIFY2(action && !action->isEnabled(), qPrintable(text));
            const QRect item = menu.actionGeometry(action);
            const QRect pixels((QPointF(item.topLeft()) * ratio).toPoint(), (QSizeF(item.size()) * ratio).toSize());
            const QColor background = mostFrequentColour(shot, pixels);
            // The line's label, or else the item, which the style draws in its disabled colour.
            QLabel* label = nullptr;
            for (QLabel* candidate : menu.findChildren<QLabel*>())
                if (candidate->text() == text && candidate->isVisible())
                    label = candidate;
            const QColor ink = label ? label->palette().color(QPalette::Disabled, QPalette::WindowText) : disabledInk;
            const double contrast = contrastRatio(ink, background);
            measured << QStringLiteral("%1: %2 on %3, %4:1").arg(text, ink.name(), background.name()).arg(contrast, 0, 'f', 2);
            QVERIFY2(contrast >= 4.5, qPrintable(measured.last()));
            QVERIFY2(ink != disabledInk, qPrintable(text));

            // A click on the line neither closes the menu nor does anything.
            QTest::mouseClick(&menu, Qt::LeftButton, {}, item.center());
            QVERIFY2(menu.isVisible(), qPrintable(text));
        }
        qInfo().noquote() << measured.join(QStringLiteral("; "));
        // The arrow keys pass over the lines: the first stop is the record item.
        QTest::keyClick(&menu, Qt::Key_Down);
        QVERIFY(menu.activeAction());
        QVERIFY(menu.activeAction()->text().startsWith(QStringLiteral("Start Recording")));
        menu.close();
    }
};

MURMORA_TEST_GUI_MAIN(MenuBarViewTest)
#include "MenuBarViewTest.moc"
