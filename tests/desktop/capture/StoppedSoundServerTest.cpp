#include "DebugLogLines.h"
#include "SessionSoundServer.h"
#include "TestEnvironment.h"
#include "platform/SystemSounds.h"
#include "services/capture/AudioCaptureService.h"

#include <QElapsedTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

using session_sound::StoppedServer;

constexpr auto kResumeCeiling = 8000ms;
// The engine gives up on the server after 1 s; the rest is room for a loaded machine.
constexpr qint64 kBoundMs = 4000;

}  // namespace

// The session's sound server stopped with SIGSTOP, as a hung server is: what the interface thread
// asks of it comes back within a bounded time, and the capture fails instead of waiting.
class StoppedSoundServerTest : public QObject
{
    Q_OBJECT

    pid_t m_server = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_server = session_sound::serverPid();
        if (m_server == 0)
            QSKIP("needs the headless session of scripts/headless-session.sh");
    }
    void init() { clearDebugLog(); }

    void aCaptureStartFailsWithinTheDeadlineAndWorksOnceTheServerAnswers()
    {
        AudioCaptureService service;  // connected while the server runs
        service.configureForCloudMode(false);
        const auto attempt = [&service] {
            QElapsedTimer took;
            took.start();
            bool started = false;
            try {
                service.startRecording(2.0, 0.02f, [](std::vector<float>) {});
                started = true;
            } catch (const std::exception&) {
            }
            return std::pair{started, took.elapsed()};
        };
        {
            StoppedServer stopped(m_server, kResumeCeiling);
            const auto [firstStarted, firstMs] = attempt();
            const auto [secondStarted, secondMs] = attempt();
            qInfo("capture starts with the server stopped: %lld ms, then %lld ms", firstMs, secondMs);
            QVERIFY2(firstMs < kBoundMs && secondMs < kBoundMs,
                     qPrintable(QStringLiteral("%1 ms, %2 ms").arg(firstMs).arg(secondMs)));
            QVERIFY(!firstStarted && !secondStarted);
        }
        // Resumed: the next start reaches the server again.
        QVERIFY2(QTest::qWaitFor([&] { return attempt().first; }, 15000),
                 qPrintable(debugLogLines().join(QLatin1Char('\n'))));
        QFuture<std::optional<std::vector<float>>> stopping = service.stopRecording();
        QTRY_VERIFY(stopping.isFinished());
    }

    void theRecordingSoundsDoNotWaitForTheServer()
    {
        SystemSounds& sounds = SystemSounds::system();
        StoppedServer stopped(m_server, kResumeCeiling);
        QStringList took;
        qint64 longest = 0;
        for (const QString& name : {QStringLiteral("Tink"), QStringLiteral("Pop"), QStringLiteral("Tink")}) {
            QElapsedTimer timer;
            timer.start();
            QVERIFY(sounds.play(name, 0.3));
            longest = std::max(longest, timer.elapsed());
            took << QString::number(timer.elapsed());
        }
        qInfo("sounds with the server stopped: %s ms", qPrintable(took.join(QStringLiteral(", "))));
        QVERIFY2(longest < 1000, qPrintable(took.join(QStringLiteral(", "))));
    }
};

MURMORA_TEST_MAIN(StoppedSoundServerTest)
#include "StoppedSoundServerTest.moc"
