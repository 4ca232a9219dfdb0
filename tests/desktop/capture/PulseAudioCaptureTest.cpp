#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "services/capture/AudioCaptureService.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

using Samples = std::vector<float>;

namespace {

// Runs a tool of the session to its end and returns its standard output.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))),
                 process.readAllStandardError().constData());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

double rms(const Samples& samples)
{
    double sum = 0;
    for (const float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// The loudest 100 ms of a 16 kHz recording: speech stands far above a silent feed.
double loudestTenth(const Samples& samples)
{
    double loudest = 0;
    for (std::size_t start = 0; start + 1600 <= samples.size(); start += 1600)
        loudest = std::max(loudest, rms(Samples(samples.begin() + std::ptrdiff_t(start),
                                                samples.begin() + std::ptrdiff_t(start + 1600))));
    return loudest;
}

}  // namespace

// Real capture through the session's sound server: speech played into a virtual microphone comes
// back as 16 kHz mono chunks cut at its pauses, and a change of the default source during a
// recording moves the capture to the new source.
class PulseAudioCaptureTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_speech;        // two sentences with a 1.5 s pause between them
    QStringList m_modules;   // loaded by this test, unloaded at the end
    QProcess m_feeder;       // keeps the 48 kHz source delivering silence between the speech

    std::mutex m_chunkLock;
    std::vector<Samples> m_chunks;

    AudioCaptureService::ChunkCallback collect()
    {
        return [this](Samples chunk) {
            std::lock_guard guard(m_chunkLock);
            m_chunks.push_back(std::move(chunk));
        };
    }
    bool waitForFirstBuffer()
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            if (debugLogCount(QStringLiteral("audio buffer #1:")) > 0)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    std::optional<Samples> stop(AudioCaptureService& service)
    {
        QFuture<std::optional<Samples>> future = service.stopRecording();
        [&] { QTRY_VERIFY(future.isFinished()); }();
        return future.result();
    }
    void playSpeech()
    {
        run(QStringLiteral("paplay"), {QStringLiteral("--device=feed48"), m_speech});
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("HEADLESS_MIC_FEED_SINK"))
            QSKIP("needs the headless session of scripts/headless-session.sh");
        // A second microphone at 48 kHz stereo, fed like the session's own one.
        m_modules << run(QStringLiteral("pactl"),
                         {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                          QStringLiteral("sink_name=feed48"), QStringLiteral("rate=48000"),
                          QStringLiteral("channels=2"), QStringLiteral("format=s16le"),
                          QStringLiteral("sink_properties=device.description=Feed48")});
        m_modules << run(QStringLiteral("pactl"),
                         {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                          QStringLiteral("source_name=mic48"), QStringLiteral("master=feed48.monitor"),
                          QStringLiteral("source_properties=device.description=Mic48")});
        endWithTest(m_feeder);
        m_feeder.start(QStringLiteral("pacat"),
                       {QStringLiteral("--playback"), QStringLiteral("--device=feed48"),
                        QStringLiteral("--latency-msec=20"), QStringLiteral("--format=s16le"),
                        QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"),
                        QStringLiteral("--raw"), QStringLiteral("/dev/zero")});
        QVERIFY(m_feeder.waitForStarted());

        const QString first = m_dir.filePath(QStringLiteral("first.wav"));
        const QString second = m_dir.filePath(QStringLiteral("second.wav"));
        const QString padded = m_dir.filePath(QStringLiteral("padded.wav"));
        m_speech = m_dir.filePath(QStringLiteral("speech.wav"));
        run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), first,
                                          QStringLiteral("Hello, this is a dictation test.")});
        run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), second,
                                          QStringLiteral("One two three four five.")});
        run(QStringLiteral("sox"), {first, padded, QStringLiteral("pad"), QStringLiteral("0"),
                                    QStringLiteral("1.5")});
        run(QStringLiteral("sox"), {padded, second, m_speech});
        QVERIFY(QFile::exists(m_speech));
    }
    void cleanupTestCase()
    {
        if (m_feeder.state() != QProcess::NotRunning) {
            m_feeder.kill();
            m_feeder.waitForFinished();
        }
        for (auto it = m_modules.crbegin(); it != m_modules.crend(); ++it)
            if (!it->isEmpty())
                run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), *it});
        if (!qEnvironmentVariableIsEmpty("HEADLESS_MIC_SOURCE"))
            run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"),
                                          qEnvironmentVariable("HEADLESS_MIC_SOURCE")});
    }
    void init()
    {
        clearDebugLog();
        m_chunks.clear();
    }

    void capturesSpeechAsSixteenKilohertzChunksCutAtPauses()
    {
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("mic48")});
        AudioCaptureService service;
        QCOMPARE(service.getCurrentInputDeviceName(), QStringLiteral("Mic48"));
        service.configureForCloudMode(true);
        service.startRecording(2.0, 0.02f, collect());
        QVERIFY(debugLogLines().contains(QStringLiteral("Starting recording — device: Mic48, format: 48000.0Hz 2ch")));
        QVERIFY(waitForFirstBuffer());

        QElapsedTimer recording;
        recording.start();
        playSpeech();
        QTest::qWait(1500);  // the trailing pause ends the second sentence's chunk
        const std::optional<Samples> rest = stop(service);
        const double seconds = double(recording.elapsed()) / 1000.0;

        std::lock_guard guard(m_chunkLock);
        QStringList sizes;
        for (const Samples& chunk : m_chunks)
            sizes << QString::number(double(chunk.size()) / 16000.0, 'f', 2);
        qInfo("chunks (s): %s; rest: %.2f s", qPrintable(sizes.join(QStringLiteral(", "))),
              rest ? double(rest->size()) / 16000.0 : 0.0);
        QVERIFY2(m_chunks.size() >= 2, qPrintable(QString::number(m_chunks.size())));
        for (const Samples& chunk : m_chunks) {
            // Cut at a pause, not at the 12 s limit, and each holds speech.
            QVERIFY(chunk.size() < 11 * 16000);
            QVERIFY2(loudestTenth(chunk) > 0.05, qPrintable(QString::number(loudestTenth(chunk))));
        }
        if (rest)
            QVERIFY(rest->size() < 12 * 16000);

        // The whole recording, kept at 16 kHz: about as many samples as seconds passed.
        std::lock_guard serviceGuard(service.lock);
        const double kept = double(service.retainedSessionSamples.size()) / 16000.0;
        QVERIFY2(kept > seconds * 0.9 && kept < seconds + 1.0,
                 qPrintable(QStringLiteral("%1 s kept of %2 s").arg(kept).arg(seconds)));
        QVERIFY(!service.retainedSessionExceededLimit);
    }

    void followsTheDefaultSourceDuringARecording()
    {
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("vmic")});
        AudioCaptureService service;
        int changes = 0;
        bool reconnected = false;
        // What the application model does with the report.
        service.onDeviceChanged = [&] {
            ++changes;
            service.reconnect([&](std::exception_ptr failure) {
                reconnected = !failure;
                try {
                    if (failure)
                        std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    qWarning("reconnect failed: %s", error.what());
                }
            });
        };
        service.configureForCloudMode(false);
        service.startRecording(2.0, 0.02f, collect());
        QVERIFY(waitForFirstBuffer());

        run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("mic48")});
        QTRY_VERIFY_WITH_TIMEOUT(reconnected, 10000);
        QCOMPARE(changes, 1);
        const QStringList lines = debugLogLines();
        QVERIFY(lines.contains(QStringLiteral("Audio device changed → Mic48")));
        QVERIFY(lines.contains(QStringLiteral("Debounced device change — reconnecting to: Mic48")));
        QVERIFY(lines.contains(QStringLiteral("Reconnected successfully to: Mic48")));
        QVERIFY(lines.contains(QStringLiteral("Starting recording — device: Mic48, format: 48000.0Hz 2ch")));

        // Only the new source hears the speech.
        QTest::qWait(300);
        playSpeech();
        QTest::qWait(1500);
        const std::optional<Samples> rest = stop(service);
        std::lock_guard guard(m_chunkLock);
        double loudest = rest ? loudestTenth(*rest) : 0;
        for (const Samples& chunk : m_chunks)
            loudest = std::max(loudest, loudestTenth(chunk));
        QVERIFY2(loudest > 0.05, qPrintable(QString::number(loudest)));
        QCOMPARE(changes, 1);
    }

    // A monitor records what the desktop plays, never what the user says: with one as the default
    // source there is no microphone.
    void aMonitorIsNoMicrophone()
    {
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("feed48.monitor")});
        AudioCaptureService service;
        service.configureForCloudMode(false);
        try {
            service.startRecording(2.0, 0.02f, collect());
            QFAIL(qPrintable(QStringLiteral("recording started: ") + debugLogLines().join(QLatin1Char('\n'))));
        } catch (const AudioError& error) {
            QCOMPARE(error.kind(), AudioError::Kind::noInputDevice);
        }
        QVERIFY(debugLogLines().filter(QStringLiteral("Starting recording")).isEmpty());
        stop(service);
    }

    // The server suspending the recorded source ends its delivery: that is a device change.
    void aSuspendedSourceIsADeviceChange()
    {
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("mic48")});
        AudioCaptureService service;
        int changes = 0;
        service.onDeviceChanged = [&] { ++changes; };
        service.configureForCloudMode(false);
        service.startRecording(2.0, 0.02f, collect());
        QVERIFY(waitForFirstBuffer());

        run(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), QStringLiteral("mic48"), QStringLiteral("1")});
        const bool reported = QTest::qWaitFor([&] { return changes > 0; }, 5000);
        run(QStringLiteral("pactl"), {QStringLiteral("suspend-source"), QStringLiteral("mic48"), QStringLiteral("0")});
        QVERIFY2(reported, qPrintable(debugLogLines().join(QLatin1Char('\n'))));
        QVERIFY(debugLogLines().contains(QStringLiteral("Audio device changed → Mic48")));
        stop(service);
    }
};

MURMORA_TEST_MAIN(PulseAudioCaptureTest)
#include "PulseAudioCaptureTest.moc"
