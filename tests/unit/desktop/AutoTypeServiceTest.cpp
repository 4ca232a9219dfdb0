#include "DebugLogLines.h"
#include "FakeAccessibilityTrust.h"
#include "FakeFocusedTextReader.h"
#include "FakeKeyEvents.h"
#include "FakeModifierKeyMonitor.h"
#include "FakeNotificationCenter.h"
#include "FakePasteboard.h"
#include "TestEnvironment.h"

#include "platform/KeyModifiers.h"
#include "services/desktop/AutoTypeService.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

const QString verified = QStringLiteral("pasteText: verified");
const QString unverifiable = QStringLiteral("pasteText: unverifiable");
const QString failed = QStringLiteral("pasteText: FAILED (clipboard left for manual paste)");
const QString restored = QStringLiteral("pasteText — clipboard restored");

}  // namespace

class AutoTypeServiceTest : public QObject
{
    Q_OBJECT

    FakeAccessibilityTrust m_trust;
    FakePasteboard m_pasteboard;
    FakeKeyEvents m_keys;
    FakeModifierKeyMonitor m_modifiers;
    FakeFocusedTextReader m_field;
    FakeNotificationCenter m_notifications;
    std::unique_ptr<AutoTypeService> m_service;
    QStringList m_fetched;  // what the application took from the clipboard, paste by paste

    // A text field that takes what the clipboard holds `delayMs` after the paste shortcut
    // arrives (a busy application) and inserts it at the caret. Without a field, the application
    // still takes the text, as one without an accessible text field would.
    void playTextField(const std::optional<QString>& before, int delayMs = 0)
    {
        m_field.field = before ? std::optional(FocusedText{*before, before->size()}) : std::nullopt;
        m_keys.onKeystroke = [this, delayMs](int keyCode, quint64) {
            if (keyCode != 9)
                return;
            auto paste = [this] {
                m_fetched << m_pasteboard.fetch().value_or(QString());
                m_field.edit([this](std::optional<FocusedText>& field) {
                    if (!field)
                        return;
                    field->value.insert(*field->caretPosition, m_fetched.last());
                    field->caretPosition = *field->caretPosition + m_fetched.last().size();
                });
            };
            if (delayMs == 0)
                paste();
            else
                QTimer::singleShot(delayMs, this, paste);
        };
    }
    void waitForLogLine(const QString& line) { QTRY_VERIFY(debugLogLines().contains(line)); }

private Q_SLOTS:
    void init()
    {
        m_trust = FakeAccessibilityTrust();
        m_pasteboard = FakePasteboard();
        m_keys = FakeKeyEvents();
        m_modifiers = FakeModifierKeyMonitor();
        m_field.field.reset();
        m_field.reads = 0;
        m_notifications = FakeNotificationCenter();
        m_fetched.clear();
        clearDebugLog();
        m_service = std::make_unique<AutoTypeService>(AutoTypeService::Platform{
            m_trust, m_pasteboard, m_keys, m_modifiers, m_field, m_notifications});
    }
    void cleanup() { m_service.reset(); }

    void verifiedPasteRestoresThePreviousClipboard()
    {
        m_pasteboard.text = QStringLiteral("previous");
        playTextField(QStringLiteral("Dear team, "));
        QElapsedTimer clock;
        clock.start();
        m_service->pasteText(QStringLiteral("the build is green "));
        QTRY_COMPARE(m_keys.sent.size(), 1);
        QCOMPARE(m_pasteboard.text, QStringLiteral("the build is green "));
        QCOMPARE(m_keys.sent[0].keyCode, 9);
        QCOMPARE(m_keys.sent[0].modifierFlags, ModifierFlag::command);
        waitForLogLine(verified);
        QVERIFY(clock.elapsed() >= AutoTypeService::checkDelayMs);
        QCOMPARE(m_pasteboard.text, QStringLiteral("the build is green "));  // not restored yet
        waitForLogLine(restored);
        QVERIFY(clock.elapsed() >= AutoTypeService::checkDelayMs + AutoTypeService::restoreDelayMs);
        QCOMPARE(m_pasteboard.text, QStringLiteral("previous"));
        QCOMPARE(m_field.field->value, QStringLiteral("Dear team, the build is green "));
        QCOMPARE(debugLogLines(), (QStringList{QStringLiteral("pasteText (Cmd+V): \"the build is green \""),
                                               verified, restored}));
        QVERIFY(m_notifications.posted.isEmpty());
    }

    void check_data()
    {
        QTest::addColumn<std::optional<FocusedText>>("field");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("outcome");
        const QString longText = QStringLiteral("0123456789").repeated(20) + QStringLiteral(" ");
        const QString accents = QStringLiteral("e\u0301").repeated(100);
        auto field = [](const QString& value, std::optional<qsizetype> caret = std::nullopt) {
            return std::optional<FocusedText>(FocusedText{value, caret});
        };
        QTest::newRow("ends with the text") << field(QStringLiteral("Hi hello ")) << "hello " << verified;
        QTest::newRow("text after the caret") << field(QStringLiteral("hello world"), 6) << "hello " << verified;
        QTest::newRow("caret past the end is ignored") << field(QStringLiteral("hello "), 99) << "hello " << verified;
        QTest::newRow("caret inside a character is ignored")
            << field(QStringLiteral("hello \U0001F600"), 7) << "hello " << failed;
        QTest::newRow("only the last 80 characters count")
            << field(QStringLiteral("…") + longText.right(80)) << longText << verified;
        QTest::newRow("80 characters of two code points each")
            << field(QStringLiteral("x") + accents.right(160)) << accents << verified;
        QTest::newRow("79 of the last 80 are not enough")
            << field(longText.right(79)) << longText << failed;
        QTest::newRow("decomposed in the field") << field(QStringLiteral("cafe\u0301 ")) << "café " << verified;
        QTest::newRow("text missing") << field(QStringLiteral("something else")) << "hello " << failed;
        QTest::newRow("empty text with a readable field") << field(QStringLiteral("abc")) << "" << failed;
        QTest::newRow("no focused text field") << std::optional<FocusedText>() << "hello " << unverifiable;
    }
    void check()
    {
        QFETCH(std::optional<FocusedText>, field);
        QFETCH(QString, pasted);
        QFETCH(QString, outcome);
        m_pasteboard.text = QStringLiteral("previous");
        m_field.field = field;
        m_keys.onKeystroke = [this](int, quint64) { m_pasteboard.fetch(); };  // the field as it is after the paste
        m_service->pasteText(pasted);
        waitForLogLine(outcome);
        if (outcome == failed) {
            QTest::qWait(AutoTypeService::restoreDelayMs + 100);
            QVERIFY(!debugLogLines().contains(restored));
            QCOMPARE(m_pasteboard.text, pasted);
            QCOMPARE(m_notifications.posted.size(), 1);
        } else {
            waitForLogLine(restored);
            QCOMPARE(m_pasteboard.text, QStringLiteral("previous"));
            QVERIFY(m_notifications.posted.isEmpty());
        }
    }

    // A loaded machine: the application takes the text and shows it late, or never shows it.
    // The check waits for it within its window, and the user's clipboard comes back only once
    // the application has taken the text, so it never pastes the user's clipboard instead.
    void slowApplication_data()
    {
        QTest::addColumn<bool>("hasField");
        QTest::addColumn<int>("takesTextAfterMs");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("shows the text after half a second") << true << 500 << verified;
        QTest::newRow("no text field, takes the text late") << false << 800 << unverifiable;
        QTest::newRow("takes the text after the check's second") << true << 1500 << verified;
    }
    void slowApplication()
    {
        QFETCH(bool, hasField);
        QFETCH(int, takesTextAfterMs);
        QFETCH(QString, outcome);
        m_pasteboard.text = QStringLiteral("previous");
        playTextField(hasField ? std::optional<QString>(QStringLiteral("Dear team, ")) : std::nullopt,
                      takesTextAfterMs);
        m_service->pasteText(QStringLiteral("late words "));
        waitForLogLine(outcome);
        waitForLogLine(restored);
        QTRY_COMPARE(m_fetched.size(), 1);
        QCOMPARE(m_fetched.first(), QStringLiteral("late words "));  // not the user's clipboard
        QCOMPARE(m_pasteboard.text, QStringLiteral("previous"));
        QVERIFY(!debugLogLines().contains(failed));
        QVERIFY(m_notifications.posted.isEmpty());
    }

    // Nobody took the text from the clipboard: it has landed nowhere, whatever the check saw (no
    // readable field, or a field that happened to end with the same words already). It is left
    // offered for a manual paste, as after a failed check, and the user's clipboard stays saved.
    void unfetchedTextIsLeftForManualPaste_data()
    {
        QTest::addColumn<std::optional<FocusedText>>("field");
        QTest::addColumn<QString>("checked");
        QTest::newRow("no text field") << std::optional<FocusedText>() << unverifiable;
        QTest::newRow("field already ending with the words")
            << std::optional(FocusedText{QStringLiteral("said twice "), std::nullopt}) << verified;
    }
    void unfetchedTextIsLeftForManualPaste()
    {
        QFETCH(std::optional<FocusedText>, field);
        QFETCH(QString, checked);
        m_pasteboard.text = QStringLiteral("previous");
        m_field.field = field;
        QElapsedTimer clock;
        clock.start();
        m_service->pasteText(QStringLiteral("said twice "));
        waitForLogLine(failed);
        QVERIFY(clock.elapsed() >= AutoTypeService::fetchWaitLimitMs);
        QCOMPARE(debugLogLines(), (QStringList{QStringLiteral("pasteText (Cmd+V): \"said twice \""), checked,
                                               QStringLiteral("pasteText: the text was not fetched within 3000 ms"),
                                               failed}));
        QCOMPARE(m_notifications.posted.size(), 1);
        QVERIFY(m_pasteboard.offered);
        QCOMPARE(m_pasteboard.fetch(), QStringLiteral("said twice "));
    }

    // The target's 3 s to fetch the text are kept to the full, whatever the timer that waits for
    // them: pastes that nobody fetches, started at moments spread over a timer's rounding, each
    // measured from its shortcut to its failure as seen here (which is never before the program's).
    void fetchWaitLastsItsFullTime()
    {
        using Clock = std::chrono::steady_clock;
        struct Desk {
            FakeAccessibilityTrust trust;
            FakePasteboard pasteboard;
            FakeKeyEvents keys;
            FakeModifierKeyMonitor modifiers;
            FakeFocusedTextReader field;
            FakeNotificationCenter notifications;
            std::unique_ptr<AutoTypeService> service;
            std::optional<Clock::time_point> shortcut;
            std::optional<Clock::time_point> failureSeen;
        };
        constexpr int pastes = 8;
        std::vector<std::unique_ptr<Desk>> desks;
        for (int i = 0; i < pastes; ++i) {
            auto desk = std::make_unique<Desk>();
            desk->keys.onKeystroke = [raw = desk.get()](int, quint64) { raw->shortcut = Clock::now(); };
            desk->service = std::make_unique<AutoTypeService>(AutoTypeService::Platform{
                desk->trust, desk->pasteboard, desk->keys, desk->modifiers, desk->field, desk->notifications});
            desk->service->pasteText(QStringLiteral("unfetched "));
            desks.push_back(std::move(desk));
            QTest::qWait(37);
        }
        const bool allFailed = QTest::qWaitFor(
            [&desks] {
                bool all = true;
                for (const auto& desk : desks) {
                    if (!desk->failureSeen && !desk->notifications.posted.isEmpty())
                        desk->failureSeen = Clock::now();
                    all = all && desk->failureSeen.has_value();
                }
                return all;
            },
            AutoTypeService::fetchWaitLimitMs + 5000);
        QVERIFY(allFailed);
        QStringList cutShort;
        for (int i = 0; i < pastes; ++i) {
            QVERIFY(desks[i]->shortcut);
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(*desks[i]->failureSeen -
                                                                                      *desks[i]->shortcut);
            if (waited.count() < AutoTypeService::fetchWaitLimitMs)
                cutShort << QStringLiteral("paste %1 after %2 ms").arg(i).arg(waited.count());
        }
        QVERIFY2(cutShort.isEmpty(), qPrintable(QStringLiteral("failed before the fetch wait was over: ") +
                                                cutShort.join(QStringLiteral(", "))));
        QCOMPARE(debugLogCount(QStringLiteral("pasteText: the text was not fetched within 3000 ms")), pastes);
    }

    // A paste that nobody took leaves its text on the clipboard for a manual paste, over the
    // user's clipboard: the next paste keeps that clipboard as the user's, not the text left there.
    void pasteAfterAnUntakenOneGivesTheUsersClipboardBack()
    {
        m_pasteboard.text = QStringLiteral("user's clipboard");
        m_service->pasteText(QStringLiteral("untaken "));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogLines().contains(failed), AutoTypeService::fetchWaitLimitMs + 5000);
        QCOMPARE(m_pasteboard.text, QStringLiteral("untaken "));
        playTextField(QStringLiteral("Dear team, "));
        m_service->pasteText(QStringLiteral("taken "));
        waitForLogLine(restored);
        QCOMPARE(m_fetched, QStringList{QStringLiteral("taken ")});
        QCOMPARE(m_pasteboard.text, QStringLiteral("user's clipboard"));
    }

    // The text never shows: failed only once the window is over, and the text is left on the
    // clipboard as offered, so an application that asks for it even later still gets it.
    void missingTextFailsAfterTheWindow()
    {
        m_field.field = FocusedText{QStringLiteral("unchanged"), std::nullopt};
        QElapsedTimer clock;
        clock.start();
        m_service->pasteText(QStringLiteral("lost words "));
        waitForLogLine(failed);
        QVERIFY(clock.elapsed() >= AutoTypeService::checkWindowMs);
        QVERIFY(m_field.reads > 2);
        QVERIFY(m_pasteboard.offered);
        QCOMPARE(m_pasteboard.fetch(), QStringLiteral("lost words "));
    }

    void failedPasteNotifies()
    {
        m_field.field = FocusedText{QStringLiteral("unchanged"), std::nullopt};
        m_service->pasteText(QStringLiteral("lost words "));
        waitForLogLine(failed);
        QCOMPARE(m_notifications.posted.size(), 1);
        const auto& notification = m_notifications.posted[0];
        QCOMPARE(notification.title, QStringLiteral("Murmora"));
        QCOMPARE(notification.body, QStringLiteral("Your text is copied — paste with Ctrl+V"));
        QVERIFY(QRegularExpression(QStringLiteral("^paste-failed-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(notification.identifier)
                    .hasMatch());
    }

    void untrustedLeavesTheTextOnTheClipboard()
    {
        m_trust.trusted = false;
        m_pasteboard.text = QStringLiteral("previous");
        m_service->pasteText(QStringLiteral("by hand "));
        QCOMPARE(m_pasteboard.text, QStringLiteral("by hand "));
        QCOMPARE(debugLogLines(), QStringList{failed});
        QCOMPARE(m_notifications.posted.size(), 1);
        QTest::qWait(AutoTypeService::checkDelayMs + AutoTypeService::restoreDelayMs + 100);
        QVERIFY(m_keys.sent.isEmpty());
        QCOMPARE(m_field.reads, 0);
        QCOMPARE(m_pasteboard.text, QStringLiteral("by hand "));
    }

    // Whatever the clipboard held comes back as it was, format by format; an empty one stays empty.
    void everyFormatOfTheClipboardComesBack_data()
    {
        using Formats = std::vector<std::pair<QString, QByteArray>>;
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<Formats>("others");
        QTest::newRow("image") << std::optional<QString>() << Formats{{"image/png", QByteArray("\x89PNG\r\n\x1a\n\0\x01", 10)}};
        QTest::newRow("html only") << std::optional<QString>() << Formats{{"text/html", "<b>bold</b>"}};
        QTest::newRow("file list with text")
            << std::optional<QString>(QStringLiteral("/home/u/a b.txt"))
            << Formats{{"text/uri-list", "file:///home/u/a%20b.txt\r\n"},
                       {"x-special/gnome-copied-files", "copy\nfile:///home/u/a%20b.txt"}};
        QTest::newRow("empty") << std::optional<QString>() << Formats{};
    }
    void everyFormatOfTheClipboardComesBack()
    {
        using Formats = std::vector<std::pair<QString, QByteArray>>;
        QFETCH(std::optional<QString>, text);
        QFETCH(Formats, others);
        m_pasteboard.text = text;
        m_pasteboard.otherFormats = others;
        playTextField(QString());
        m_service->pasteText(QStringLiteral("words "));
        waitForLogLine(restored);
        QCOMPARE(m_fetched, QStringList{QStringLiteral("words ")});
        QCOMPARE(m_pasteboard.text, text);
        QCOMPARE(m_pasteboard.otherFormats, others);
    }

    // An owner that does not answer: the paste goes ahead at once with one line saying so, and
    // the restore leaves the clipboard empty rather than holding the dictation.
    void unsavedClipboardDoesNotStopThePaste()
    {
        m_pasteboard.unsaved = QStringLiteral("its owner did not answer within 500 ms");
        playTextField(QStringLiteral("Dear team, "));
        m_service->pasteText(QStringLiteral("regardless "));
        waitForLogLine(restored);
        QCOMPARE(debugLogLines(),
                 (QStringList{QStringLiteral("pasteText (Cmd+V): \"regardless \""),
                              QStringLiteral("pasteText: clipboard not saved — its owner did not answer within 500 ms"),
                              verified, restored}));
        QCOMPARE(m_field.field->value, QStringLiteral("Dear team, regardless "));
        QCOMPARE(m_pasteboard.text, std::nullopt);
    }

    // The user copies something new before the restore: that newer clipboard is theirs to keep.
    void newerClipboardIsNotOverwrittenByTheRestore()
    {
        m_pasteboard.text = QStringLiteral("older");
        playTextField(QString());
        m_service->pasteText(QStringLiteral("words "));
        waitForLogLine(verified);
        m_pasteboard.setString(QStringLiteral("newer"));
        waitForLogLine(QStringLiteral("pasteText — clipboard not restored, another application has set it since"));
        QCOMPARE(m_pasteboard.text, QStringLiteral("newer"));
        QVERIFY(!debugLogLines().contains(restored));
    }

    void missingKeystrokeStillChecks()
    {
        m_keys.available = false;
        m_field.field = FocusedText{QStringLiteral("old"), std::nullopt};
        m_service->pasteText(QStringLiteral("new "));
        waitForLogLine(failed);
    }

    void pasteWaitsForModifierKeysToBeReleased()
    {
        m_modifiers.heldFlags = ModifierFlag::command | ModifierFlag::shift;  // re-paste chord still down
        playTextField(QString());
        m_service->pasteText(QStringLiteral("again "));
        QTest::qWait(100);
        QVERIFY(m_keys.sent.isEmpty());
        m_modifiers.heldFlags = 0;
        QTRY_COMPARE(m_keys.sent.size(), 1);
        waitForLogLine(verified);
    }

    void keystrokesAndPastesKeepTheirOrderBehindHeldModifiers()
    {
        m_modifiers.heldFlags = ModifierFlag::option;  // push-to-talk still down
        m_pasteboard.text = QStringLiteral("copied selection");
        QStringList seen;  // what the application receives, with the clipboard at each paste
        m_keys.onKeystroke = [this, &seen](int keyCode, quint64 flags) {
            seen << QStringLiteral("%1/%2/%3").arg(keyCode).arg(flags, 0, 16).arg(keyCode == 9 ? *m_pasteboard.fetch() : "");
        };
        QList<bool> done;
        m_service->sendKeystroke(8, ModifierFlag::command, [&done](bool posted) { done << posted; });
        m_service->sendKeystroke(36, 0);
        m_service->pasteText(QStringLiteral("dictated "));
        QTest::qWait(100);
        QVERIFY(seen.isEmpty());
        QCOMPARE(m_pasteboard.text, QStringLiteral("copied selection"));  // untouched while waiting
        m_modifiers.heldFlags = 0;
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen, (QStringList{"8/100000/", "36/0/", "9/100000/dictated "}));
        QCOMPARE(done, QList<bool>{true});
        waitForLogLine(restored);
        QCOMPARE(m_pasteboard.text, QStringLiteral("copied selection"));
    }

    // A re-paste right after a dictation's paste: the second paste must save and restore what the
    // user had, not the first paste's text, and a keystroke queued behind it must not be undone by
    // a restore (a spoken "copy" would lose its selection).
    void outputWaitsUntilThePasteBeforeItIsRestored()
    {
        m_pasteboard.text = QStringLiteral("user's clipboard");
        playTextField(QString());
        m_service->pasteText(QStringLiteral("first "));
        QTRY_COMPARE(m_keys.sent.size(), 1);
        m_pasteboard.text = QStringLiteral("again ");  // the re-paste hot key puts its text there first
        m_service->pasteText(QStringLiteral("again "));
        m_service->sendKeystroke(8, ModifierFlag::command);
        waitForLogLine(verified);
        QCOMPARE(m_keys.sent.size(), 1);  // nothing more before the restore
        QTRY_COMPARE(debugLogLines().count(restored), 2);
        QCOMPARE(m_field.field->value, QStringLiteral("first again "));
        QCOMPARE(debugLogLines().count(verified), 2);
        QCOMPARE(m_pasteboard.text, QStringLiteral("user's clipboard"));
        QTRY_COMPARE(m_keys.sent.size(), 3);
        QCOMPARE(m_keys.sent[2].keyCode, 8);
        QCOMPARE(m_pasteboard.text, QStringLiteral("user's clipboard"));
    }

    // The push-to-talk key stays down for the whole dictation: a spoken keystroke waits for it
    // past the usual limit and is sent, with exactly its own modifiers, once it is up.
    void pushToTalkHoldOutlastsTheWaitLimit()
    {
        m_modifiers.heldFlags = ModifierFlag::option;
        m_service->setPushToTalkHeld(true);
        m_service->sendKeystroke(8, ModifierFlag::command);
        QTest::qWait(AutoTypeService::modifierWaitLimitMs + 300);
        QVERIFY(m_keys.sent.isEmpty());
        m_modifiers.heldFlags = 0;
        m_service->setPushToTalkHeld(false);
        QTRY_COMPARE(m_keys.sent.size(), 1);
        QCOMPARE(m_keys.sent[0].modifierFlags, ModifierFlag::command);
        QVERIFY(debugLogLines().isEmpty());
    }

    void keystrokeGoesAheadWhenModifiersStayDown()
    {
        m_modifiers.heldFlags = ModifierFlag::shift;
        m_keys.available = false;
        std::optional<bool> posted;
        m_service->sendKeystroke(0, ModifierFlag::command, [&posted](bool p) { posted = p; });
        QTRY_VERIFY_WITH_TIMEOUT(posted.has_value(), 10000);
        QVERIFY(!*posted);
        QCOMPARE(debugLogLines(), QStringList{"Keystroke: modifier keys still held — sending anyway"});
    }

    void pasteGoesAheadWhenModifiersStayDown()
    {
        m_modifiers.heldFlags = ModifierFlag::option;
        playTextField(QString());
        m_service->pasteText(QStringLiteral("stuck "));
        QTRY_VERIFY_WITH_TIMEOUT(!m_keys.sent.isEmpty(), AutoTypeService::modifierWaitLimitMs + 1000);
        QVERIFY(debugLogLines().contains(QStringLiteral("pasteText: modifier keys still held — pasting anyway")));
    }

    void notificationAuthorization_data()
    {
        QTest::addColumn<NotificationCenter::Authorization>("status");
        QTest::addColumn<bool>("grant");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("posted");
        using A = NotificationCenter::Authorization;
        QTest::newRow("authorized") << A::authorized << false << 0 << 1;
        QTest::newRow("not determined, granted") << A::notDetermined << true << 1 << 1;
        QTest::newRow("not determined, refused") << A::notDetermined << false << 1 << 0;
        QTest::newRow("denied") << A::denied << true << 0 << 0;
    }
    void notificationAuthorization()
    {
        QFETCH(NotificationCenter::Authorization, status);
        QFETCH(bool, grant);
        QFETCH(int, requests);
        QFETCH(int, posted);
        m_notifications.status = status;
        m_notifications.grant = grant;
        m_service->showManualPasteNotification();
        QCOMPARE(m_notifications.requests, requests);
        QCOMPARE(m_notifications.posted.size(), posted);
    }
};

MURMORA_TEST_MAIN(AutoTypeServiceTest)
#include "AutoTypeServiceTest.moc"
