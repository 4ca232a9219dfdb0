#include "EndsWithTest.h"
#include "ClosedPort.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include "platform/UserDefaults.h"

#include <QProcess>
#include <QProcessEnvironment>

// The built program holds one place per desktop session and needs a display.
class ProgramStartupTest : public QObject
{
    Q_OBJECT

    static QString binary() { return QStringLiteral(MURMORA_BINARY); }

private Q_SLOTS:
    void initTestCase()
    {
        // Nothing outside this machine is asked: the hub and the update site refuse at once.
        UserDefaults::standard().set(QStringLiteral("modelHubEndpointBase"), closedPortUrl().toString());
        UserDefaults::standard().set(QStringLiteral("updateSiteEndpointBase"), closedPortUrl().toString());
        UserDefaults::standard().set(QStringLiteral("hasCompletedOnboarding"), true);
    }

    void init() { clearDebugLog(); }

    void aSecondLaunchSaysTheProgramRunsAndLeavesIt()
    {
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        endWithTest(first);
        first.start(binary(), {});
        QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogLines().contains(QStringLiteral("setup() entered")), 20000);

        QProcess second;
        endWithTest(second);
        second.start(binary(), {QStringLiteral("murmora://onboarding")});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second.readAllStandardOutput()),
                 QStringLiteral("Murmora is already running in this session.\n"));
        QCOMPARE(debugLogCount(QStringLiteral("App init called")), 1);

        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
    }

    void withoutADisplayItSaysSoAndFails()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        program.setProcessEnvironment(environment);
        endWithTest(program);
        program.start(binary(), {});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(program.exitCode() != 0);
        const QStringList lines =
            QString::fromUtf8(program.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines, QStringList{QStringLiteral(
                            "Murmora needs a graphical session: no X11 display is set (DISPLAY is empty).")});
        QVERIFY(program.readAllStandardOutput().isEmpty());
        QVERIFY(debugLogLines().isEmpty());
    }
};

MURMORA_TEST_MAIN(ProgramStartupTest)
#include "ProgramStartupTest.moc"
