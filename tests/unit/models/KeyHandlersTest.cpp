#include "AppStateFixture.h"
#include "DictationHarness.h"
#include "FakeGlobalHotkeys.h"
#include "FakeModifierKeyMonitor.h"
#include "FakeNotificationCenter.h"
#include "TestEnvironment.h"
#include "platform/KeyModifiers.h"
#include "services/desktop/HotkeyService.h"

namespace {

class NotifyingAppState : public AppState
{
public:
    using AppState::AppState;
    mutable FakeNotificationCenter notifications;

protected:
    NotificationCenter& notificationCenter() const override { return notifications; }
};

// A model and a hotkey service on the fakes of the desktop's keys; start() hands the service to
// the model and registers its handlers, as start-up does.
struct KeyedModel
{
    KeyedModel()
    {
        model.setIsModelLoaded(true);
        hotkeys.setPttKey(PTTKey::leftOption);
    }
    void start()
    {
        model.setHotkeyService(&hotkeys);
        model.registerHotkeyHandlers();
    }

    AppStateFixture f;
    NotifyingAppState model{MODEL_ARGS(f)};
    FakeGlobalHotkeys globalHotkeys;
    FakeModifierKeyMonitor modifierKeys;
    double seconds = 100.0;
    HotkeyService hotkeys{globalHotkeys, modifierKeys, [this] { return seconds; }};
};

}  // namespace

// The model's side of the hotkey service: the push-to-talk setting and the key handlers.
class KeyHandlersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pushToTalkKeyGoesThroughTheHotkeysOnceTheyExist()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        FakeGlobalHotkeys globalHotkeys;
        FakeModifierKeyMonitor modifierKeys;
        HotkeyService hotkeys(globalHotkeys, modifierKeys, [] { return 0.0; });
        hotkeys.setPttKey(PTTKey::leftOption);

        model.setPttKey(PTTKey::rightShift);  // before start-up: only stored
        QCOMPARE(model.pttKey(), PTTKey::rightShift);
        QCOMPARE(hotkeys.pttKey(), PTTKey::leftOption);

        model.setHotkeyService(&hotkeys);
        model.setPttKey(PTTKey::rightCmd);
        QCOMPARE(hotkeys.pttKey(), PTTKey::rightCmd);
        QCOMPARE(model.pttKey(), PTTKey::rightCmd);
    }

    void theKeysDriveTheDictationThroughQueuedTasks()
    {
        KeyedModel k;
        auto& [f, model, globalHotkeys, modifierKeys, seconds, hotkeys] = k;
        k.start();

        const quint32 signature = 0x4D524D52;  // "MRMR"
        globalHotkeys.press(signature, 1);
        QVERIFY(!model.isRecording());  // queued, not run inside the key event
        QTRY_VERIFY(model.isRecording());
        seconds += 1.0;
        globalHotkeys.press(signature, 1);
        QTRY_COMPARE(f.sounds.played, (QStringList{"Tink", "Pop"}));
        QTRY_VERIFY(!model.isFinalizingSession());

        seconds += 1.0;
        modifierKeys.flagsChanged(58, 0x80000);  // Left Option down
        QTRY_VERIFY(model.isRecording());
        QVERIFY(model.pttHeldStart());
        seconds += 1.0;
        modifierKeys.flagsChanged(58, 0);
        QTRY_VERIFY(!model.isRecording());
        QVERIFY(!model.pttHeldStart());

        model.setTranscriptionHistory({TranscriptionEntry{QUuid::createUuid(), "a", "A.", QDateTime::currentDateTimeUtc()}});
        globalHotkeys.press(signature, 2);
        QTRY_COMPARE(f.pasteboard.text, std::optional<QString>(QStringLiteral("A.")));
    }

    // The desktop owns the toggle combination: one notice in the run says so and where to choose
    // another, whatever is refused later; push-to-talk still dictates.
    void aTakenToggleCombinationIsNotifiedOncePerRun()
    {
        KeyedModel k;
        auto& [f, model, globalHotkeys, modifierKeys, seconds, hotkeys] = k;
        globalHotkeys.refused = {{2, 256}, {40, 256}};
        k.start();

        QCOMPARE(model.notifications.posted.size(), 1);
        QCOMPARE(model.notifications.posted.first().title, QStringLiteral("Murmora"));
        QCOMPARE(model.notifications.posted.first().body,
                 QStringLiteral("Super + D is taken by another program, so it cannot start a dictation. "
                                "Choose another hotkey in Settings → General."));
        hotkeys.updateHotkey(40, 256);  // taken as well
        hotkeys.updateHotkey(0, 256);   // free
        QCOMPARE(model.notifications.posted.size(), 1);

        modifierKeys.flagsChanged(58, 0x80000);  // Left Option down
        QTRY_VERIFY(model.isRecording());
    }

    // Push-to-talk pressed again while the previous dictation is still finishing: the press starts
    // nothing, but the key is down all the same, so that dictation's paste waits for it past the
    // usual limit (Ctrl+V sent under it would reach the application as Ctrl+Alt+V).
    void pasteWaitsForAPushToTalkKeyThatStartedNothing()
    {
        DictationHarness h;
        double seconds = 100.0;
        FakeGlobalHotkeys globalHotkeys;
        HotkeyService hotkeys(globalHotkeys, h.modifiers, [&] { return seconds; });
        hotkeys.setPttKey(PTTKey::leftOption);
        h.model.setHotkeyService(&hotkeys);
        h.model.registerHotkeyHandlers();

        h.start();
        QVERIFY(h.model.isRecording());
        h.model.script({QStringLiteral("wait:300:hello there")});
        h.model.enqueueChunk(audio(1.0));
        h.model.stopRecording();
        h.modifiers.flagsChanged(58, ModifierFlag::option);  // Left Option down
        QTRY_COMPARE(debugLogCount(QStringLiteral("PTT press ignored: ")), 1);
        QTRY_COMPARE(debugLogCount(QStringLiteral("pasteText (Cmd+V): ")), 1);

        QTest::qWait(AutoTypeService::modifierWaitLimitMs + 500);
        QCOMPARE(h.keys.sent.size(), 0);
        seconds += 3.0;
        h.modifiers.flagsChanged(58, 0);
        QTRY_COMPARE(h.keys.sent.size(), 1);
        QCOMPARE(h.keys.sent[0].keyCode, 9);
        QCOMPARE(h.keys.sent[0].modifierFlags, ModifierFlag::command);
        QTRY_COMPARE(h.field.field->value, QStringLiteral("hello there "));
        QCOMPARE(debugLogCount(QStringLiteral("pasteText: modifier keys still held")), 0);
    }
};

MURMORA_TEST_MAIN(KeyHandlersTest)
#include "KeyHandlersTest.moc"
