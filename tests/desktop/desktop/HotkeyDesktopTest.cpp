#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include "platform/UserDefaults.h"
#include "services/desktop/HotkeyService.h"

#include <QLineEdit>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

// Real key presses from xdotool (XTEST) on the session's display.
class HotkeyDesktopTest : public QObject
{
    Q_OBJECT

    int m_toggles = 0;
    int m_repastes = 0;
    QStringList m_ptt;
    std::unique_ptr<HotkeyService> m_service;

    void registerAll()
    {
        m_service = std::make_unique<HotkeyService>();
        m_service->registerHotkeys([this] { ++m_toggles; }, [this] { ++m_repastes; });
        m_service->registerPTT([this] { m_ptt << QStringLiteral("press"); },
                               [this] { m_ptt << QStringLiteral("release"); });
    }

private Q_SLOTS:
    void init()
    {
        m_toggles = m_repastes = 0;
        m_ptt.clear();
        clearDebugLog();
    }
    void cleanup() { m_service.reset(); }

    void toggleFiresOnceAndHoldingDoesNotRepeat()
    {
        registerAll();
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("super+d")}));
        QTRY_COMPARE(m_toggles, 1);
        QTest::qWait(400);
        // Held for 1.5 s the key autorepeats about twenty times.
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("super+d"), QStringLiteral("sleep"),
                            QStringLiteral("1.5"), QStringLiteral("keyup"), QStringLiteral("super+d")}));
        QTest::qWait(200);
        QCOMPARE(m_toggles, 2);
        QVERIFY(m_ptt.isEmpty());
    }

    void lockKeysDoNotDisableTheHotKey()
    {
        registerAll();
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("Num_Lock"), QStringLiteral("super+d"),
                            QStringLiteral("Num_Lock")}));
        QTRY_COMPARE(m_toggles, 1);
    }

    void changedCombinationAndRepaste()
    {
        registerAll();
        m_service->updateHotkey(40, 0x1000 | 0x800);  // Ctrl+Opt+K: Control+Alt+K here
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("super+d")}));
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}));
        QTRY_COMPARE(m_toggles, 1);
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+super+v")}));
        QTRY_COMPARE(m_repastes, 1);
        UserDefaults::standard().remove(QStringLiteral("hotkeyKeyCode"));
        UserDefaults::standard().remove(QStringLiteral("hotkeyModifiers"));
    }

    void holdingTheModifierPressesAndReleasesOnce()
    {
        registerAll();
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("sleep"),
                            QStringLiteral("0.5"), QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QTRY_COMPARE(m_ptt, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
        QTest::qWait(200);
        QCOMPARE(m_ptt.size(), 2);
        QCOMPARE(m_toggles, 0);
    }

    void shortTapStillEndsWithARelease()
    {
        registerAll();
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("sleep"),
                            QStringLiteral("0.05"), QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QTRY_COMPARE(m_ptt, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
        QVERIFY(!m_service->pttIsHeld());
    }

    void rightOptionIgnoresLeftOption()
    {
        UserDefaults::standard().set(QStringLiteral("pttKey"), QStringLiteral("rightOption"));
        registerAll();
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("sleep"),
                            QStringLiteral("0.2"), QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QTest::qWait(200);
        QCOMPARE(m_ptt, QStringList());
        // xdotool holds Alt_L together with Alt_R; the release counts once both are up.
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_R"), QStringLiteral("sleep"),
                            QStringLiteral("0.3"), QStringLiteral("keyup"), QStringLiteral("Alt_R")}));
        QTRY_COMPARE(m_ptt, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
        UserDefaults::standard().remove(QStringLiteral("pttKey"));
    }

    void ownFocusedWindowDoesNotSeePushToTalk()
    {
        registerAll();
        QLineEdit editor;
        editor.show();
        editor.activateWindow();
        editor.setFocus();
        QTRY_VERIFY(editor.hasFocus());
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("sleep"),
                            QStringLiteral("0.3"), QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QTest::qWait(200);
        QCOMPARE(m_ptt, QStringList());
        QVERIFY(!m_service->pttIsHeld());
    }

    void combinationHeldByAnotherClientIsRefused()
    {
        // Another X client takes Control+Shift+Super+V first.
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 'v');
        QVERIFY(codes && codes[0]);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        const uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;
        xcb_generic_error_t* error = xcb_request_check(
            other, xcb_grab_key_checked(other, 1, root, mods, codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        QVERIFY(!error);
        std::free(codes);
        xcb_key_symbols_free(symbols);

        registerAll();
        xcb_disconnect(other);
        QVERIFY(debugLogLines().contains(QStringLiteral(
            "Re-paste hotkey registration FAILED (status 10) — combo may be owned by another app")));
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("super+d")}));
        QTRY_COMPARE(m_toggles, 1);
    }
};

MURMORA_TEST_GUI_MAIN(HotkeyDesktopTest)
#include "HotkeyDesktopTest.moc"
