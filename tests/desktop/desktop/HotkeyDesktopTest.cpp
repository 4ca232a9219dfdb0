#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include "platform/UserDefaults.h"
#include "services/desktop/HotkeyService.h"

#include <QLineEdit>
#include <QProcess>

#include <xcb/xcb.h>

namespace {

// Another X client (a helper process) holding a key combination on the root window, as a desktop
// holds the combinations it binds; the grab ends with the object.
class OtherClientGrab
{
public:
    OtherClientGrab(char key, uint16_t modifiers)
    {
        m_process.start(QStringLiteral(KEY_GRABBER), {QString(QChar(key)), QString::number(modifiers)});
        m_process.waitForReadyRead(10000);
        m_grabbed = m_process.readAllStandardOutput().startsWith("grabbed");
    }
    ~OtherClientGrab() { release(); }
    bool grabbed() const { return m_grabbed; }
    void release()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    bool m_grabbed = false;
};

constexpr uint16_t superMask = XCB_MOD_MASK_4;

}  // namespace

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
        for (const char* key : {"hotkeyKeyCode", "hotkeyModifiers"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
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

    void repasteHeldByAnotherClientIsRefused()
    {
        OtherClientGrab other('v', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | superMask);
        QVERIFY(other.grabbed());
        registerAll();
        other.release();
        QVERIFY(debugLogLines().contains(QStringLiteral(
            "Re-paste hotkey registration FAILED (status 10) — combo may be owned by another app")));
        QVERIFY(!m_service->isHotkeyRefused());
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("super+d")}));
        QTRY_COMPARE(m_toggles, 1);
    }

    // The desktop binds Super+D (show the desktop): the toggle is reported refused, push-to-talk
    // still works, a free combination chosen later fires, and choosing a taken one again is
    // refused without leaving the earlier one grabbed.
    void toggleHeldByAnotherClientIsRefused()
    {
        OtherClientGrab desktop('d', superMask);
        QVERIFY(desktop.grabbed());
        registerAll();
        QVERIFY(m_service->isHotkeyRefused());
        QCOMPARE(debugLogLines().filter(QStringLiteral("Hotkey registration")),
                 QStringList{QStringLiteral(
                     "Hotkey registration FAILED (status 10) for Super + D — combo may be owned by another app")});

        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L"), QStringLiteral("sleep"),
                            QStringLiteral("0.3"), QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QTRY_COMPARE(m_ptt, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));

        m_service->updateHotkey(40, 0x1000 | 0x800);  // Ctrl+Alt+K
        QVERIFY(!m_service->isHotkeyRefused());
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}));
        QTRY_COMPARE(m_toggles, 1);

        m_service->updateHotkey(2, 0x100);  // Super+D, still the desktop's
        QVERIFY(m_service->isHotkeyRefused());
        QTest::qWait(400);  // past the toggle's debounce
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+k")}));
        QTest::qWait(300);
        QCOMPARE(m_toggles, 1);

        // Once the desktop lets go, choosing the combination again makes it work.
        desktop.release();
        m_service->updateHotkey(2, 0x100);
        QVERIFY(!m_service->isHotkeyRefused());
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("super+d")}));
        QTRY_COMPARE(m_toggles, 2);
    }
};

MURMORA_TEST_GUI_MAIN(HotkeyDesktopTest)
#include "HotkeyDesktopTest.moc"
