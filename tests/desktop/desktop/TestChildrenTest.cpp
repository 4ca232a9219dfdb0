#include "EndsWithTest.h"
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>

// What the desktop and end-to-end tests start must not outlive them: a test that dies (an abort,
// a ctest time-out) left the program running, so the next test found "Murmora is already running",
// and left the CPU burner busy for good.
namespace {

const char* const kStandInMode = "MURMORA_STAND_IN_TEST";

bool gone(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return true;
    // A child of the ended test that nobody has reaped yet is a zombie: it runs no more.
    const QByteArray fields = status.readAll();
    const qsizetype close = fields.lastIndexOf(')');
    return close > 0 && fields.mid(close + 2, 1) == "Z";
}

bool goneWithin(qint64 pid, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!gone(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The stand-in for a test: starts a program and the burner as the tests do, says their PIDs,
// then waits to be killed.
int runStandIn()
{
    QProcess program;
    endWithTest(program);
    program.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QProcess burner;
    burner.start(QStringLiteral(CPU_BURNER), {QStringLiteral("1")});
    if (!program.waitForStarted() || !burner.waitForStarted())
        return 1;
    // The burner arms its own end before it starts its threads; once they run, it is armed.
    const QDir threads(QStringLiteral("/proc/%1/task").arg(burner.processId()));
    while (threads.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() < 2)
        QThread::msleep(10);
    std::printf("%lld %lld\n", program.processId(), burner.processId());
    std::fflush(stdout);
    QThread::sleep(600);
    return 0;
}

}  // namespace

class TestChildrenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatATestStartedEndsWhenTheTestIsKilled()
    {
        QProcess standIn;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kStandInMode), QStringLiteral("1"));
        standIn.setProcessEnvironment(environment);
        endWithTest(standIn);
        standIn.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(standIn.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(standIn.canReadLine(), 20000);
        const QList<QByteArray> pids = standIn.readLine().trimmed().split(' ');
        QCOMPARE(pids.size(), 2);

        standIn.kill();
        QVERIFY(standIn.waitForFinished());
        QVERIFY2(goneWithin(pids[0].toLongLong(), 10000), "the program outlived its test");
        QVERIFY2(goneWithin(pids[1].toLongLong(), 10000), "the CPU burner outlived its test");
    }

    void theBurnerEndsByItselfAfterItsTime()
    {
        QProcess burner;
        endWithTest(burner);
        burner.start(QStringLiteral(CPU_BURNER), {QStringLiteral("1"), QStringLiteral("1")});
        QVERIFY(burner.waitForFinished(30000));
        QCOMPARE(burner.exitStatus(), QProcess::NormalExit);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kStandInMode)) {
        QCoreApplication app(argc, argv);
        return runStandIn();
    }
    IsolatedEnvironment isolatedEnvironment;
    QCoreApplication app(argc, argv);
    TestChildrenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestChildrenTest.moc"
