#include "MurmoraProgram.h"
#include "ProgramWindows.h"
#include "TestEnvironment.h"

#include <QTest>

#include <memory>

namespace {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The settings windows of the program on screen.
QStringList settingsWindows(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                                             "Murmora Settings"});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The window that has the keyboard focus.
QString focusedWindow()
{
    QProcess focused;
    focused.start(QStringLiteral("xdotool"), {"getwindowfocus"});
    focused.waitForFinished(5000);
    return QString::fromUtf8(focused.readAllStandardOutput()).trimmed();
}

}  // namespace

// The keys the tray menu shows beside "Settings..." and "Quit", pressed as a person presses them:
// with the menu open, and with the settings window focused.
class MenuShortcutsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MurmoraProgram> m_program;
    QStringList m_icon;

    qint64 pid() const { return m_program->processId(); }

    // Opens the menu with a click on the tray icon.
    bool openMenu()
    {
        if (!xdotool({"mousemove", "--window", m_icon.first(), "5", "5", "click", "1"}))
            return false;
        return QTest::qWaitFor([&] { return menuOpened(pid(), m_icon); }, 10000);
    }

    // Opens the settings window from the menu's "Settings..." (the second item from the end)
    // with the arrow keys; the window takes the keyboard focus.
    QString openSettingsWindow()
    {
        if (!openMenu() || !xdotool({"key", "Up", "Up", "Return"}))
            return {};
        QStringList windows;
        if (!QTest::qWaitFor([&] { return (windows = settingsWindows(pid())).size() == 1; }, 15000))
            return {};
        return QTest::qWaitFor([&] { return focusedWindow() == windows.first(); }, 5000) ? windows.first() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With a StatusNotifierItem host the panel draws the menu and takes its keys.
        if (qEnvironmentVariable("HEADLESS_TRAY") != QLatin1String("xembed"))
            QSKIP("needs the session's XEmbed tray (HEADLESS_TRAY=xembed)");
    }
    void init()
    {
        m_program = std::make_unique<MurmoraProgram>(QStringLiteral(MURMORA_BINARY));
        QVERIFY(m_program->start());
        // The icon is the program's only window on screen until something opens.
        QVERIFY(QTest::qWaitFor([&] { return (m_icon = visibleWindows(pid())).size() == 1; }, 30000));
    }
    void cleanup()
    {
        QVERIFY2(m_program->stop(), qPrintable(m_program->diagnostics()));
        m_program.reset();
    }

    void settingsKeyWithTheMenuOpenShowsTheSettingsWindow()
    {
        QVERIFY(openMenu());
        QVERIFY(xdotool({"key", "ctrl+comma"}));
        QTRY_COMPARE_WITH_TIMEOUT(settingsWindows(pid()).size(), 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!menuOpened(pid(), m_icon), 5000);
    }

    void quitKeyWithTheMenuOpenEndsTheProgram()
    {
        QVERIFY(openMenu());
        QVERIFY(xdotool({"key", "ctrl+q"}));
        QVERIFY2(waitUntil([&] { return !m_program->isRunning(); }, 10000), "the program still runs");
    }

    void settingsKeyInTheSettingsWindowKeepsThatWindow()
    {
        const QString window = openSettingsWindow();
        QVERIFY(!window.isEmpty());
        QVERIFY(xdotool({"key", "ctrl+comma"}));
        QTest::qWait(500);
        QCOMPARE(settingsWindows(pid()), QStringList{window});
        QCOMPARE(focusedWindow(), window);
    }

    void quitKeyInTheSettingsWindowEndsTheProgram()
    {
        QVERIFY(!openSettingsWindow().isEmpty());
        QVERIFY(xdotool({"key", "ctrl+q"}));
        QVERIFY2(waitUntil([&] { return !m_program->isRunning(); }, 10000), "the program still runs");
    }
};

MURMORA_TEST_MAIN(MenuShortcutsTest)
#include "MenuShortcutsTest.moc"
