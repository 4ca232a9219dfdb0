#include "AppStateFixture.h"
#include "FakeGlobalHotkeys.h"
#include "FakeModifierKeyMonitor.h"
#include "TestEnvironment.h"
#include "services/desktop/HotkeyService.h"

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
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        model.setIsModelLoaded(true);
        FakeGlobalHotkeys globalHotkeys;
        FakeModifierKeyMonitor modifierKeys;
        double seconds = 100.0;
        HotkeyService hotkeys(globalHotkeys, modifierKeys, [&] { return seconds; });
        hotkeys.setPttKey(PTTKey::leftOption);
        model.setHotkeyService(&hotkeys);
        model.registerHotkeyHandlers();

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
};

MURMORA_TEST_MAIN(KeyHandlersTest)
#include "KeyHandlersTest.moc"
