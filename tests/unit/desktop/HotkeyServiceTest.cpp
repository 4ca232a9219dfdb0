#include "DebugLogLines.h"
#include "FakeGlobalHotkeys.h"
#include "FakeModifierKeyMonitor.h"
#include "TestEnvironment.h"

#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"
#include "services/desktop/HotkeyService.h"

#include <QSignalSpy>

#include <memory>

namespace {

constexpr quint32 mrmr = ('M' << 24) | ('R' << 16) | ('M' << 8) | 'R';
constexpr int leftOption = 58;
constexpr int rightOption = 61;

}  // namespace

class HotkeyServiceTest : public QObject
{
    Q_OBJECT

    FakeGlobalHotkeys m_hotkeys;
    FakeModifierKeyMonitor m_keys;
    double m_now = 100.0;
    std::unique_ptr<HotkeyService> m_service;
    int m_toggles = 0;
    int m_repastes = 0;
    QStringList m_ptt;

    HotkeyService& service() { return *m_service; }
    void registerAll()
    {
        service().registerHotkeys([this] { ++m_toggles; }, [this] { ++m_repastes; });
        service().registerPTT([this] { m_ptt << QStringLiteral("press"); },
                              [this] { m_ptt << QStringLiteral("release"); });
    }
    // A modifier-key event at time t (seconds).
    void keyEvent(double t, int keyCode, quint64 flags)
    {
        m_now = t;
        m_keys.flagsChanged(keyCode, flags);
    }

private Q_SLOTS:
    void init()
    {
        for (const char* key : {"hotkeyKeyCode", "hotkeyModifiers", "pttKey"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        m_hotkeys = FakeGlobalHotkeys();
        m_keys = FakeModifierKeyMonitor();
        m_now = 100.0;
        m_toggles = m_repastes = 0;
        m_ptt.clear();
        clearDebugLog();
        m_service = std::make_unique<HotkeyService>(m_hotkeys, m_keys, [this] { return m_now; });
    }
    void cleanup() { m_service.reset(); }

    void registersBothHotKeysAndLogs()
    {
        service().registerHotkeys([] {}, [] {});
        const auto* toggle = m_hotkeys.find(1);
        const auto* repaste = m_hotkeys.find(2);
        QVERIFY(toggle && repaste);
        QCOMPARE(toggle->keyCode, 2u);
        QCOMPARE(toggle->modifiers, 256u);
        QCOMPARE(toggle->signature, mrmr);
        QCOMPARE(repaste->keyCode, 9u);
        QCOMPARE(repaste->modifiers, 4864u);
        QCOMPARE(debugLogLines(), (QStringList{QStringLiteral("Hotkey registered: Super + D"),
                                               QStringLiteral("Re-paste hotkey registered: ⌃⇧⌘V")}));
        // Registering again replaces the earlier registrations.
        service().registerHotkeys([] {}, [] {});
        QCOMPARE(m_hotkeys.registered.size(), 2);
    }

    // A refused toggle is logged like the re-paste key and marked, each time it is refused: at
    // start-up and when a later choice is refused too; a free choice clears the mark.
    void refusedHotKeysAreLoggedAndTheToggleIsMarked()
    {
        m_hotkeys.refused = {{9, 4864}, {2, 256}, {0, 256}};
        QSignalSpy refusals(&service(), &HotkeyService::hotkeyRefused);
        service().registerHotkeys([] {}, [] {});
        QVERIFY(m_hotkeys.registered.isEmpty());
        QVERIFY(service().isHotkeyRefused());
        QCOMPARE(refusals.size(), 1);
        QCOMPARE(debugLogLines(),
                 (QStringList{QStringLiteral("Hotkey registration FAILED (status 10) for Super + D — "
                                             "combo may be owned by another app"),
                              QStringLiteral("Re-paste hotkey registration FAILED (status 10) — "
                                             "combo may be owned by another app")}));

        service().updateHotkey(40, 768);
        QVERIFY(!service().isHotkeyRefused());
        QVERIFY(m_hotkeys.find(1));
        QCOMPARE(refusals.size(), 1);

        clearDebugLog();
        service().updateHotkey(0, 256);
        QVERIFY(service().isHotkeyRefused());
        QVERIFY(!m_hotkeys.find(1));
        QCOMPARE(refusals.size(), 2);
        QCOMPARE(debugLogLines().first(), QStringLiteral("Hotkey registration FAILED (status 10) for Super + A — "
                                                         "combo may be owned by another app"));
    }

    void toggleDebounce_data()
    {
        QTest::addColumn<QList<double>>("pressTimes");
        QTest::addColumn<int>("expectedToggles");
        QTest::newRow("0, 0.2, 0.35") << QList<double>{0, 0.2, 0.35} << 2;
        QTest::newRow("exactly 0.3 later is dropped") << QList<double>{0, 0.3} << 1;
        QTest::newRow("a dropped press does not move the window") << QList<double>{0, 0.25, 0.31} << 2;
        QTest::newRow("slow presses") << QList<double>{0, 1, 2} << 3;
    }
    void toggleDebounce()
    {
        QFETCH(QList<double>, pressTimes);
        QFETCH(int, expectedToggles);
        registerAll();
        for (double t : pressTimes) {
            m_now = 100.0 + t;
            m_hotkeys.press(mrmr, 1);
        }
        QCOMPARE(m_toggles, expectedToggles);
    }

    void repasteIsNotDebouncedAndForeignEventsAreIgnored()
    {
        registerAll();
        for (int i = 0; i < 3; ++i)
            m_hotkeys.press(mrmr, 2);
        m_hotkeys.press(mrmr + 1, 1);
        m_hotkeys.press(mrmr, 7);
        QCOMPARE(m_repastes, 3);
        QCOMPARE(m_toggles, 0);
    }

    void updateHotkeyStoresAndRegistersAgain()
    {
        registerAll();
        clearDebugLog();
        service().updateHotkey(40, 768);
        QCOMPARE(UserDefaults::standard().integerValue(QStringLiteral("hotkeyKeyCode")), 40);
        QCOMPARE(UserDefaults::standard().integerValue(QStringLiteral("hotkeyModifiers")), 768);
        QCOMPARE(m_hotkeys.registered.size(), 2);
        QCOMPARE(m_hotkeys.find(1)->keyCode, 40u);
        QCOMPARE(m_hotkeys.find(1)->modifiers, 768u);
        QCOMPARE(m_hotkeys.find(2)->keyCode, 9u);
        QCOMPARE(debugLogLines().last(), QStringLiteral("Hotkey updated to: Shift + Super + K"));
        m_hotkeys.press(mrmr, 1);
        QCOMPARE(m_toggles, 1);
    }

    void storedKeyCodeZeroRegistersA()
    {
        UserDefaults::standard().set(QStringLiteral("hotkeyKeyCode"), qint64(0));
        UserDefaults::standard().set(QStringLiteral("hotkeyModifiers"), qint64(768));
        service().registerHotkeys([] {}, [] {});
        QCOMPARE(m_hotkeys.find(1)->keyCode, 0u);
        QCOMPARE(debugLogLines().last(), QStringLiteral("Re-paste hotkey registered: ⌃⇧⌘V"));
        QVERIFY(debugLogLines().contains(QStringLiteral("Hotkey registered: Shift + Super + A")));
    }

    void captureHandlerTakesGrabbedPressesFirst()
    {
        registerAll();
        service().updateHotkey(40, 768);
        QList<std::pair<quint32, quint32>> offered;
        bool take = true;
        service().setCaptureHandler([&](quint32 keyCode, quint32 modifiers) {
            offered.append({keyCode, modifiers});
            return take;
        });
        m_hotkeys.press(mrmr, 1);
        m_hotkeys.press(mrmr, 2);
        QCOMPARE(offered, (QList<std::pair<quint32, quint32>>{{40, 768}, {9, 4864}}));
        QCOMPARE(m_toggles, 0);
        QCOMPARE(m_repastes, 0);

        // A press the handler leaves alone, or one after the handler is gone, acts as usual.
        take = false;
        m_hotkeys.press(mrmr, 2);
        service().setCaptureHandler({});
        m_hotkeys.press(mrmr, 1);
        QCOMPARE(m_repastes, 1);
        QCOMPARE(m_toggles, 1);
    }

    void displayString_data()
    {
        QTest::addColumn<QVariant>("modifiers");
        QTest::addColumn<QVariant>("keyCode");
        QTest::addColumn<QString>("expected");
        // PC key names in the PC order: Ctrl, Alt, Shift, Super.
        QTest::newRow("defaults") << QVariant() << QVariant() << "Super + D";
        QTest::newRow("mask 0") << QVariant(0) << QVariant(2) << "Super + D";
        QTest::newRow("Super+Shift+K") << QVariant(768) << QVariant(40) << "Shift + Super + K";
        QTest::newRow("all four") << QVariant(0x1b00) << QVariant(49) << "Ctrl + Alt + Shift + Super + Space";
        QTest::newRow("Ctrl+Alt") << QVariant(0x1800) << QVariant(2) << "Ctrl + Alt + D";
        QTest::newRow("Shift only") << QVariant(0x200) << QVariant(36) << "Shift + Return";
        QTest::newRow("unnamed key") << QVariant(256) << QVariant(50) << "Super + Key(50)";
        QTest::newRow("negative key code") << QVariant(0x1000) << QVariant(-4) << "Ctrl + D";
        QTest::newRow("stored 0 is A") << QVariant(0x300) << QVariant(0) << "Shift + Super + A";
        QTest::newRow("wrong types") << QVariant(QStringLiteral("x")) << QVariant(1.5) << "Super + D";
    }
    void displayString()
    {
        QFETCH(QVariant, modifiers);
        QFETCH(QVariant, keyCode);
        QFETCH(QString, expected);
        auto store = [](const char* key, const QVariant& value) {
            if (value.typeId() == QMetaType::Int)
                UserDefaults::standard().set(QString::fromLatin1(key), qint64(value.toInt()));
            else if (value.typeId() == QMetaType::Double)
                UserDefaults::standard().set(QString::fromLatin1(key), value.toDouble());
            else if (value.isValid())
                UserDefaults::standard().set(QString::fromLatin1(key), value.toString());
        };
        store("hotkeyModifiers", modifiers);
        store("hotkeyKeyCode", keyCode);
        QCOMPARE(service().displayString(), expected);
    }

    void keyNames_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("name");
        const QList<std::pair<quint32, const char*>> rows = {
            {0, "A"},  {2, "D"},       {9, "V"},      {17, "T"},   {31, "O"},  {46, "M"},
            {18, "1"}, {29, "0"},      {22, "6"},     {23, "5"},   {36, "Return"},
            {49, "Space"}, {122, "F1"}, {120, "F2"},  {111, "F12"}, {10, "Key(10)"},
            {50, "Key(50)"}, {53, "Key(53)"}};
        for (const auto& [code, name] : rows)
            QTest::addRow("%u", code) << code << QString::fromLatin1(name);
    }
    void keyNames()
    {
        QFETCH(quint32, code);
        QFETCH(QString, name);
        QCOMPARE(HotkeyService::keyName(code), name);
    }

    void pttKeyTable()
    {
        // The picker's labels name the keys of a PC keyboard; the raw values keep their names.
        const QStringList labels{"Off",         "Right Alt",   "Left Alt (default)", "Fn (not available on Linux)",
                                 "Right Super", "Right Shift"};
        for (size_t i = 0; i < allPTTKeys.size(); ++i)
            QCOMPARE(displayName(allPTTKeys[i]), labels[qsizetype(i)]);
        const QList<std::tuple<PTTKey, int, quint64>> rows = {
            {PTTKey::disabled, -1, 0},
            {PTTKey::rightOption, 61, ModifierFlag::option},
            {PTTKey::leftOption, 58, ModifierFlag::option},
            {PTTKey::fn, 63, ModifierFlag::function},
            {PTTKey::rightCmd, 54, ModifierFlag::command},
            {PTTKey::rightShift, 60, ModifierFlag::shift}};
        for (const auto& [key, code, mask] : rows) {
            QCOMPARE(keyCode(key), code);
            QCOMPARE(modifierMask(key), mask);
        }
    }

    void pttKeySettingFallsBackToLeftOption()
    {
        QCOMPARE(service().pttKey(), PTTKey::leftOption);
        UserDefaults::standard().set(QStringLiteral("pttKey"), QStringLiteral("RightShift"));
        QCOMPARE(service().pttKey(), PTTKey::leftOption);
        service().setPttKey(PTTKey::rightShift);
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("pttKey")), QStringLiteral("rightShift"));
        QCOMPARE(service().pttKey(), PTTKey::rightShift);
    }

    void pttHoldCallsPressAndReleaseOnce()
    {
        registerAll();
        QCOMPARE(debugLogLines().last(), QStringLiteral("PTT registered: Left Alt (default) (keyCode 58)"));
        keyEvent(100.0, leftOption, ModifierFlag::option | 0x20);  // device-dependent bits ignored
        QVERIFY(service().pttIsHeld());
        keyEvent(101.0, leftOption, 0);
        QCOMPARE(m_ptt, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
        QVERIFY(!service().pttIsHeld());
        // A second release (xdotool sends two) is a no-op.
        keyEvent(101.5, leftOption, 0);
        QCOMPARE(m_ptt.size(), 2);
    }

    void pttFiltersByKeyCode()
    {
        service().setPttKey(PTTKey::rightOption);
        registerAll();
        keyEvent(100.0, leftOption, ModifierFlag::option);
        keyEvent(100.5, leftOption, 0);
        QVERIFY(m_ptt.isEmpty());
    }

    void pttWithBothOptionKeysWaitsForTheFlagToClear()
    {
        service().setPttKey(PTTKey::rightOption);
        registerAll();
        keyEvent(100.0, rightOption, ModifierFlag::option);
        keyEvent(100.2, leftOption, ModifierFlag::option);   // other key: filtered
        keyEvent(100.5, rightOption, ModifierFlag::option);  // Left Option still holds the flag
        QCOMPARE(m_ptt, QStringList{QStringLiteral("press")});
        keyEvent(100.8, leftOption, 0);
        keyEvent(101.0, rightOption, 0);
        QCOMPARE(m_ptt, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
    }

    void pttDuplicateInsideTheWindowIsDebounced()
    {
        registerAll();
        clearDebugLog();
        keyEvent(100.0, leftOption, ModifierFlag::option);
        keyEvent(100.05, leftOption, ModifierFlag::option);
        QCOMPARE(debugLogLines(), QStringList{QStringLiteral("PTT debounced: duplicate flagsChanged within 100ms")});
        // The duplicate did not move the window: 0.11 s after the press is outside it.
        keyEvent(100.11, leftOption, 0);
        QCOMPARE(m_ptt, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
    }

    void pttShortTapIsReleasedAfterTheWindow()
    {
        registerAll();
        keyEvent(100.0, leftOption, ModifierFlag::option);
        keyEvent(100.05, leftOption, 0);  // a 50 ms tap: inside the window
        QCOMPARE(m_ptt, QStringList{QStringLiteral("press")});
        QVERIFY(service().pttIsHeld());
        QTRY_COMPARE(m_ptt, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
        QVERIFY(!service().pttIsHeld());
    }

    void pttTapThatEndsHeldAgainStaysHeld()
    {
        registerAll();
        keyEvent(100.0, leftOption, ModifierFlag::option);
        keyEvent(100.03, leftOption, 0);
        keyEvent(100.06, leftOption, ModifierFlag::option);  // pressed again before the window ends
        QTest::qWait(150);
        QCOMPARE(m_ptt, QStringList{QStringLiteral("press")});
        QVERIFY(service().pttIsHeld());
    }

    void updatePTTKeyMovesTheMonitor()
    {
        service().updatePTTKey(PTTKey::rightShift);
        QCOMPARE(debugLogLines(), (QStringList{QStringLiteral("PTT reregister skipped: no callbacks set"),
                                               QStringLiteral("PTT key updated to: Right Shift")}));
        QCOMPARE(m_keys.monitorCount(), 0);

        registerAll();
        keyEvent(100.0, 60, ModifierFlag::shift);
        QVERIFY(service().pttIsHeld());
        clearDebugLog();
        service().updatePTTKey(PTTKey::disabled);
        QVERIFY(!service().pttIsHeld());  // a replacement clears the held state
        QCOMPARE(m_keys.monitorCount(), 0);
        QCOMPARE(debugLogLines(), (QStringList{QStringLiteral("PTT disabled — no monitor installed"),
                                               QStringLiteral("PTT key updated to: Off")}));
        keyEvent(101.0, 60, 0);
        keyEvent(102.0, leftOption, ModifierFlag::option);
        QCOMPARE(m_ptt, QStringList{QStringLiteral("press")});
    }

    void missingMonitorMeansNoPushToTalk()
    {
        m_keys.available = false;
        registerAll();
        QCOMPARE(debugLogLines().last(), QStringLiteral("PTT registered: Left Alt (default) (keyCode 58)"));
        keyEvent(100.0, leftOption, ModifierFlag::option);
        QVERIFY(m_ptt.isEmpty());
    }

    void unregisterRemovesEverything()
    {
        registerAll();
        keyEvent(100.0, leftOption, ModifierFlag::option);
        service().unregister();
        QVERIFY(m_hotkeys.registered.isEmpty());
        QCOMPARE(m_keys.monitorCount(), 0);
        QVERIFY(!service().pttIsHeld());
        m_hotkeys.press(mrmr, 1);
        m_hotkeys.press(mrmr, 2);
        QCOMPARE(m_toggles + m_repastes, 0);
    }

    void throwingCallbackDoesNotEscape()
    {
        service().registerHotkeys([] { throw std::runtime_error("boom"); }, [] {});
        m_hotkeys.press(mrmr, 1);
        QCOMPARE(debugLogLines().last(), QStringLiteral("Hotkey callback failed: boom"));
    }
};

MURMORA_TEST_MAIN(HotkeyServiceTest)
#include "HotkeyServiceTest.moc"
