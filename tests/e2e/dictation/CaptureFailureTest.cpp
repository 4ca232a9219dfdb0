#include "DictationFixture.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include <QProcess>
#include <QTemporaryDir>

// The built program in a session whose sound server does not answer: the toggle hotkey cannot
// open the microphone, and the user learns why from a desktop notification (the session's
// notification server is dunst).
class CaptureFailureTest : public QObject
{
    Q_OBJECT

    static QString dunstctl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("dunstctl"), arguments);
        process.waitForFinished();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

private Q_SLOTS:
    void aToggleWithoutASoundServerPostsTheReason()
    {
        FakeModelHub hub;
        hub.publish(kModelFile, speechTestModel());
        MurmoraProgram program(QStringLiteral(MURMORA_BINARY));
        pointAtHub(program, hub);
        // A server address where nothing listens, as when the session's server has stopped.
        QTemporaryDir noServer;
        const QByteArray sessionServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", ("unix:" + noServer.filePath(QStringLiteral("native"))).toUtf8());
        const bool started = program.start();
        qputenv("PULSE_SERVER", sessionServer);
        QVERIFY(started);
        QVERIFY2(waitForSetup(program), qPrintable(program.diagnostics()));
        QVERIFY2(program.logCount(QStringLiteral("Setup done. Model loaded: true")) == 2,
                 qPrintable(program.diagnostics()));

        // Closing moves what is on screen into the history, where its text can be read.
        const auto notified = [] {
            dunstctl({QStringLiteral("close-all")});
            return dunstctl({QStringLiteral("history")}).count(QStringLiteral("Recording could not start: "));
        };
        const qsizetype before = notified();
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("super+d")}));
        QTRY_VERIFY2_WITH_TIMEOUT(program.output().contains(QStringLiteral("[Murmora] Recording error: ")),
                                  qPrintable(program.diagnostics()), 10000);
        // Each look runs dunstctl twice: bound it by the clock, not by a count of looks.
        QVERIFY(waitUntil([&] { return notified() > before; }, 10000));
    }
};

MURMORA_TEST_MAIN(CaptureFailureTest)
#include "CaptureFailureTest.moc"
