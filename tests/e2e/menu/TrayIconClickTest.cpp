#include "MurmoraProgram.h"
#include "ProgramWindows.h"
#include "TestEnvironment.h"

#include <QTest>

// The program's icon in an XEmbed system tray, clicked with the mouse as a panel user clicks it.
class TrayIconClickTest : public QObject
{
    Q_OBJECT

    MurmoraProgram m_program{QStringLiteral(MURMORA_BINARY)};

private Q_SLOTS:
    void initTestCase()
    {
        // With a StatusNotifierItem host the icon is no window of the program; the tray menu test
        // clicks it over D-Bus instead.
        if (qEnvironmentVariable("HEADLESS_TRAY") != QLatin1String("xembed"))
            QSKIP("needs the session's XEmbed tray (HEADLESS_TRAY=xembed)");
        QVERIFY(m_program.start());
    }
    void cleanupTestCase() { QVERIFY2(m_program.stop(), qPrintable(m_program.diagnostics())); }

    void eitherButtonOpensTheMenu_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("left") << "1";
        QTest::newRow("right") << "3";
    }
    void eitherButtonOpensTheMenu()
    {
        QFETCH(QString, button);
        // The icon is the program's only window on screen until something opens.
        QStringList icon;
        QTRY_VERIFY_WITH_TIMEOUT((icon = visibleWindows(m_program.processId())).size() == 1, 30000);
        QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "--window", icon.first(), "5", "5", "click", button});
        QTRY_VERIFY_WITH_TIMEOUT(menuOpened(m_program.processId(), icon), 10000);
        QProcess::execute(QStringLiteral("xdotool"), {"key", "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(!menuOpened(m_program.processId(), icon), 10000);
    }
};

MURMORA_TEST_MAIN(TrayIconClickTest)
#include "TrayIconClickTest.moc"
