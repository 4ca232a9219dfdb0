#include "EndsWithTest.h"
#include "TargetLines.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include <QProcess>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

// What a window manager's close button or a logout sends to a window: a WM_PROTOCOLS client
// message naming WM_DELETE_WINDOW.
bool requestClose(xcb_window_t window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char*>(&message));
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const bool sent = error == nullptr;
    free(error);
    xcb_disconnect(connection);
    return sent;
}

}  // namespace

// The settings window closed by the window system while something it shows runs its own event
// loop or popup: the program stays alive and the window opens again.
class SettingsCloseDesktopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_target;
    QStringList m_lines;

    QString last(const QString& prefix) const { return lastWith(m_lines, prefix); }
    qsizetype count(const QString& line) const { return m_lines.count(line); }
    bool targetRuns() const { return m_target->state() == QProcess::Running; }

    // Waits for the next settings window, however long a loaded machine takes to build it; its X id.
    xcb_window_t nextWindow(qsizetype shownBefore)
    {
        if (!QTest::qWaitFor([&] { return windowsShown() > shownBefore || !targetRuns(); }, 60000))
            return 0;
        return xcb_window_t(last(QStringLiteral("window:")).toULong());
    }
    qsizetype windowsShown() const
    {
        return std::count_if(m_lines.cbegin(), m_lines.cend(), [](const QString& line) {
            return line.startsWith(QLatin1String("window:")) && line != QLatin1String("window:gone");
        });
    }
    bool openRowMenu()
    {
        const QStringList at = last(QStringLiteral("row:")).split(QLatin1Char(','));
        const qsizetype before = count(QStringLiteral("menu:open"));
        return at.size() == 2
               && runXdotool({QStringLiteral("mousemove"), at[0], at[1], QStringLiteral("click"), QStringLiteral("3")})
               && QTest::qWaitFor([&] { return count(QStringLiteral("menu:open")) > before; }, 5000);
    }

    // The window opened again works: its row menu opens and closes.
    void reopenAndUseTheWindow()
    {
        const qsizetype before = windowsShown();
        m_target->write("open\n");
        QVERIFY(nextWindow(before) != 0);
        QVERIFY2(targetRuns(), "the program ended when the window was opened again");
        QVERIFY(openRowMenu());
        const qsizetype closed = count(QStringLiteral("menu:closed"));
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("menu:closed")) > closed, 5000);
        QVERIFY(targetRuns());
    }

private Q_SLOTS:
    void init()
    {
        m_lines.clear();
        m_target = std::make_unique<QProcess>();
        m_target->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        collectLines(*m_target, m_lines);
        endWithTest(*m_target);
        m_target->start(QStringLiteral(SETTINGS_WINDOW_TARGET));
        QVERIFY(m_target->waitForStarted());
    }
    void cleanup()
    {
        m_target->kill();
        m_target->waitForFinished();
        m_target.reset();
    }

    void closingWithARowMenuOpenKeepsTheProgramAlive()
    {
        const xcb_window_t window = nextWindow(0);
        QVERIFY(window != 0);
        QVERIFY(openRowMenu());

        QVERIFY(requestClose(window));
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("window:gone")) == 1 || !targetRuns(), 10000);
        QTest::qWait(300);
        QVERIFY2(targetRuns(), qPrintable(QStringLiteral("the program ended: exit status %1, code %2")
                                              .arg(m_target->exitStatus())
                                              .arg(m_target->exitCode())));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("menu:closed")), 1, 5000);
        reopenAndUseTheWindow();
    }

    void closingWithTheUpdateAlertOpenKeepsTheProgramAlive()
    {
        const xcb_window_t window = nextWindow(0);
        QVERIFY(window != 0);
        m_target->write("alert\n");
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("alert:open")), 1, 10000);

        QVERIFY(requestClose(window));
        QTest::qWait(500);
        QVERIFY2(targetRuns(), "the program ended when the window was closed under the alert");
        // The alert answers to the keyboard: Escape means "Later".
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("alert:closed")) == 1 || !targetRuns(), 10000);
        QVERIFY2(targetRuns(), "the program ended when the alert closed");
        reopenAndUseTheWindow();
    }
};

MURMORA_TEST_GUI_MAIN(SettingsCloseDesktopTest)
#include "SettingsCloseDesktopTest.moc"
