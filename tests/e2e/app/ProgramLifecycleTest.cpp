#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include <QProcess>

#include <csignal>

// The built program on the session's display: it starts, logs its first line, and ends cleanly
// on SIGTERM and SIGINT (the ways a desktop session or a terminal stops it).
class ProgramLifecycleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { clearDebugLog(); }

    void endsCleanlyOnASignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void endsCleanlyOnASignal()
    {
        QFETCH(int, signal);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        endWithTest(program);
        program.start(QStringLiteral(MURMORA_BINARY), {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

        QTRY_VERIFY_WITH_TIMEOUT(debugLogLines().contains(QStringLiteral("App init called")), 20000);
        QCOMPARE(debugLogCount(QStringLiteral("App init called")), 1);

        ::kill(static_cast<pid_t>(program.processId()), signal);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

MURMORA_TEST_MAIN(ProgramLifecycleTest)
#include "ProgramLifecycleTest.moc"
