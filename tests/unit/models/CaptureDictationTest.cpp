#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "FakeAudioEngine.h"
#include "FakeNotificationCenter.h"
#include "FakeRecordingIndicator.h"
#include "TestEnvironment.h"
#include "services/capture/AudioCaptureService.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

// A model whose chunk processing and endings only record what reached them.
class RecordingAppState : public AppState
{
public:
    using AppState::AppState;

    QStringList events;
    std::size_t cloudSamples = 0;
    bool finished() const { return events.contains(QStringLiteral("reset")); }
    QDateTime clock = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    mutable FakeNotificationCenter notifications;

protected:
    QDateTime now() const override { return clock; }
    NotificationCenter& notificationCenter() const override { return notifications; }
    QFuture<void> processChunk(const Samples& samples, bool isFinalChunk) override
    {
        events << (isFinalChunk ? QStringLiteral("final chunk") : QStringLiteral("chunk"));
        Q_UNUSED(samples);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> finalizeBufferedSession(QDateTime, int, QString engine) override
    {
        events << QStringLiteral("buffered ") + engine;
        end();
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> finalizeCloudSession(std::optional<CloudSession> session, QDateTime) override
    {
        events << QStringLiteral("cloud");
        cloudSamples = session ? session->samples.size() : 0;
        end();
        return QtFuture::makeReadyFuture();
    }

private:
    void end()
    {
        resetBufferedSession();
        events << QStringLiteral("reset");
    }
};

// Standard output, collected while it lives.
class CapturedStdout
{
public:
    CapturedStdout() : m_previous(std::cout.rdbuf(m_text.rdbuf())) {}
    ~CapturedStdout() { std::cout.rdbuf(m_previous); }
    QString text() const { return QString::fromStdString(m_text.str()); }

private:
    std::stringstream m_text;
    std::streambuf* m_previous;
};

AudioCaptureService::Timings quickTimings()
{
    AudioCaptureService::Timings timings;
    timings.stopGrace = std::chrono::milliseconds(30);
    timings.reconnectProbeDelay = std::chrono::milliseconds(1);
    timings.reconnectBackoffUnit = std::chrono::milliseconds(1);
    timings.deviceChangeDebounce = std::chrono::milliseconds(10);
    return timings;
}

struct Harness
{
    explicit Harness(AudioCaptureService::Timings timings = quickTimings())
        : engine(std::make_shared<FakeAudioEngine>())
        , audio(engine, timings)
        , model(MODEL_ARGS(f))
    {
        model.setAudioService(&audio);
        model.setFloatingIndicator(&indicator);
        model.setIsModelLoaded(true);
        clearDebugLog();
    }

    // About 2.3 s of speech and 1 s of silence: the capture service cuts one chunk at the pause.
    void speakOneChunk()
    {
        for (int i = 0; i < 9; ++i)
            QVERIFY(engine->deliverLevel(0.1f));
        for (int i = 0; i < 4; ++i)
            QVERIFY(engine->deliverLevel(0.0f));
    }

    // A silent buffer of 0.1 s every 0.1 s from the device's own thread, while the main thread
    // goes on with its events.
    void deliverSilenceFor(std::chrono::milliseconds duration)
    {
        std::atomic<bool> done = false;
        std::thread device([&] {
            const auto until = std::chrono::steady_clock::now() + duration;
            while (std::chrono::steady_clock::now() < until && engine->deliverLevel(0.0f, 1600))
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            done = true;
        });
        const bool ended = QTest::qWaitFor([&] { return done.load(); }, 10000);
        device.join();
        QVERIFY(ended);
    }

    AppStateFixture f;
    std::shared_ptr<FakeAudioEngine> engine;
    AudioCaptureService audio;
    RecordingAppState model;
    FakeRecordingIndicator indicator;
};

}  // namespace

class CaptureDictationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theRemainingAudioIsProcessedLastOfTheChain()
    {
        Harness h;
        h.model.startRecording();
        QVERIFY(h.model.isRecording());
        h.speakOneChunk();
        QVERIFY(h.engine->deliverLevel(0.1f));  // not yet a chunk: comes back at the stop
        h.model.stopRecording();
        QTRY_VERIFY(h.model.finished());
        QCOMPARE(h.model.events, (QStringList{"chunk", "final chunk", "buffered local", "reset"}));
        QVERIFY(!h.indicator.visible);
    }

    // The device keeps delivering on its own thread until the capture stops, so chunks are cut up
    // to the last instant of the stop's grace and while the teardown waits for the tap.
    void everyChunkCutBeforeTheCaptureStopsIsProcessedOnceAndBeforeTheRemainingAudio()
    {
        Harness h;
        constexpr int rounds = 150;
        int cut = 0;
        int lost = 0;
        int duplicated = 0;
        int misordered = 0;
        for (int round = 0; round < rounds; ++round) {
            h.model.events.clear();
            h.model.startRecording();
            QVERIFY(h.model.isRecording());
            std::atomic<int> cutThisRound = 0;
            std::thread device([&] {
                // 2 s of speech, then a 0.8 s pause that ends the chunk; sped up, but not so much
                // that the chunks crowd the main thread.
                while (h.engine->deliverLevel(0.1f, 32000) && h.engine->deliverLevel(0.0f, 12800)) {
                    ++cutThisRound;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            h.model.stopRecording();
            QTRY_VERIFY(h.model.finished());
            device.join();
            QCoreApplication::processEvents();  // a chunk still on its way would arrive now

            const int processed = int(h.model.events.count(QStringLiteral("chunk")));
            cut += cutThisRound;
            lost += std::max(0, cutThisRound - processed);
            duplicated += std::max(0, processed - cutThisRound);
            const QStringList chunksFirst = QStringList(processed, QStringLiteral("chunk"));
            if (h.model.events != chunksFirst + QStringList{"final chunk", "buffered local", "reset"}
                && h.model.events != chunksFirst + QStringList{"buffered local", "reset"})
                ++misordered;
        }
        QVERIFY2(lost == 0 && duplicated == 0 && misordered == 0,
                 qPrintable(QStringLiteral("%1 of %2 chunks lost, %3 duplicated, %4 of %5 rounds out of order")
                                .arg(lost).arg(cut).arg(duplicated).arg(misordered).arg(rounds)));
    }

    void aCloudDictationHandsOverTheWholeRecordingAndIgnoresChunks()
    {
        Harness h;
        h.model.setGroqApiKey(QStringLiteral("gsk"));
        h.model.setUseCloudTranscription(true);
        h.model.startRecording();
        QVERIFY(h.model.sessionUsesCloud());
        h.speakOneChunk();
        h.model.stopRecording();
        QTRY_VERIFY(h.model.finished());
        QCOMPARE(h.model.events, (QStringList{"cloud", "reset"}));
        QVERIFY(h.model.cloudSamples > 40'000);  // about 3.3 s at 16 kHz
        std::lock_guard guard(h.audio.lock);
        QVERIFY(h.audio.retainedSessionSamples.empty());
    }

    void aCaptureThatCannotStartLeavesTheModelIdle()
    {
        Harness h;
        h.engine->format = {0, 0};
        std::stringstream out;
        std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
        h.model.startRecording();
        std::cout.rdbuf(previous);

        QVERIFY(!h.model.isRecording());
        QCOMPARE(h.indicator.calls, (QStringList{"recording", "hidden"}));
        QCOMPARE(h.f.sounds.played, QStringList{"Tink"});
        QCOMPARE(QString::fromStdString(out.str()),
                 QStringLiteral("[Murmora] Recording error: No audio input device found. Check your microphone.\n"));
        QVERIFY(debugLogLines().filter(QStringLiteral("Recording error")).isEmpty());

        h.engine->format = {16000, 1};
        h.model.startRecording();
        QVERIFY(h.model.isRecording());
    }

    void aCaptureFailureIsNotifiedAtMostOncePerMinute()
    {
        Harness h;
        h.engine->startError = "Connection refused";
        const QDateTime first = h.model.clock;
        CapturedStdout out;
        // Seconds after the first failure, and the notifications posted by then.
        for (const auto& [seconds, notified] :
             std::initializer_list<std::pair<int, int>>{{0, 1}, {59, 1}, {60, 2}, {61, 2}}) {
            h.model.clock = first.addSecs(seconds);
            h.model.startRecording();
            QVERIFY(!h.model.isRecording());
            QCOMPARE(h.model.notifications.posted.size(), notified);
        }

        // Every press still says why on standard output.
        QCOMPARE(out.text(),
                 QStringLiteral("[Murmora] Recording error: Connection refused\n").repeated(4));
        const FakeNotificationCenter::Notification& notice = h.model.notifications.posted.first();
        QCOMPARE(notice.title, QStringLiteral("Murmora"));
        QCOMPARE(notice.body, QStringLiteral("Recording could not start: Connection refused"));
    }

    void aDeviceChangeWhileRecordingReconnects()
    {
        Harness h;
        h.model.handleDeviceChanged();  // idle: nothing to do
        QVERIFY(debugLogLines().isEmpty());

        h.model.startRecording();
        h.model.handleDeviceChanged();
        QCOMPARE(debugLogLines().filter(QStringLiteral("reconnect")).first(),
                 QStringLiteral("Device changed while recording — attempting reconnect"));
        QTRY_VERIFY(debugLogLines().contains(QStringLiteral("Mic reconnected successfully")));
        QVERIFY(h.model.isRecording());
    }

    void theCaptureServiceReportsADeviceChangeToTheModel()
    {
        Harness h;
        h.model.connectDeviceChangeHandler();
        h.model.startRecording();
        h.engine->changeDefaultInput();
        QTRY_VERIFY(debugLogLines().contains(QStringLiteral("Mic reconnected successfully")));
    }

    void aFailedReconnectStopsAndStillFinishesTheDictation()
    {
        Harness h;
        h.model.startRecording();
        h.speakOneChunk();
        h.engine->format = {0, 0};
        h.model.handleDeviceChanged();
        QTRY_VERIFY(!debugLogLines().filter(QStringLiteral("Mic reconnect failed: ")).isEmpty());
        const QStringList failed = debugLogLines().filter(QStringLiteral("Mic reconnect failed: "));
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().endsWith(QStringLiteral(" — stopping recording")));
        QTRY_VERIFY(h.model.finished());
        QVERIFY(h.model.events.contains(QStringLiteral("chunk")));
        QVERIFY(h.model.events.contains(QStringLiteral("buffered local")));
        // The user learns why the dictation ended early.
        QCOMPARE(h.model.notifications.posted.size(), 1);
        QCOMPARE(h.model.notifications.posted.first().body,
                 QStringLiteral("Recording stopped: No audio input device found. Check your microphone."));
    }

    // The reconnect's waits leave the interface thread to its events: a heartbeat on it ticks
    // before every probe of the input, and the failed reconnect still ends the dictation.
    void theInterfaceKeepsRunningWhileAReconnectWaits()
    {
        AudioCaptureService::Timings timings = quickTimings();
        timings.reconnectProbeDelay = std::chrono::milliseconds(50);
        timings.reconnectBackoffUnit = std::chrono::milliseconds(100);
        Harness h(timings);
        h.model.startRecording();
        h.engine->format = {0, 0};
        int heartbeats = 0;
        QTimer heartbeat;
        QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++heartbeats; });
        heartbeat.start(5);
        QList<int> heartbeatsAtProbes;
        h.engine->onFormatRead = [&] { heartbeatsAtProbes << heartbeats; };

        h.model.handleDeviceChanged();
        QTRY_VERIFY_WITH_TIMEOUT(h.model.finished(), 10000);
        h.engine->onFormatRead = nullptr;

        QCOMPARE(heartbeatsAtProbes.size(), 3);
        QVERIFY2(0 < heartbeatsAtProbes[0] && heartbeatsAtProbes[0] < heartbeatsAtProbes[1]
                     && heartbeatsAtProbes[1] < heartbeatsAtProbes[2],
                 qPrintable(QStringLiteral("heartbeats at the probes: %1, %2, %3")
                                .arg(heartbeatsAtProbes[0]).arg(heartbeatsAtProbes[1]).arg(heartbeatsAtProbes[2])));
        QCOMPARE(debugLogCount(QStringLiteral("Mic reconnect failed: ")), 1);
        QCOMPARE(h.model.notifications.posted.size(), 1);
    }

    // The user ends the dictation while the reconnect waits for its next attempt: the dictation
    // finishes with what was recorded, the capture is not started again behind the stop, and the
    // user learns that the microphone went away.
    void aStopDuringAReconnectEndsItWithoutRestartingTheCapture()
    {
        AudioCaptureService::Timings timings = quickTimings();
        timings.reconnectProbeDelay = std::chrono::milliseconds(20);
        timings.reconnectBackoffUnit = std::chrono::milliseconds(300);
        Harness h(timings);
        h.model.startRecording();
        h.speakOneChunk();
        h.engine->nextFormats.push_back({0, 0});  // the second attempt would find the input again
        h.engine->onFormatRead = [&] {
            h.engine->onFormatRead = nullptr;
            h.model.stopRecording();
        };

        h.model.handleDeviceChanged();
        QTRY_VERIFY_WITH_TIMEOUT(h.model.finished(), 10000);
        QTest::qWait(1000);  // the back-off and the second attempt would be over by now

        QCOMPARE(h.model.events, (QStringList{"chunk", "buffered local", "reset"}));
        QCOMPARE(debugLogCount(QStringLiteral("Reconnect attempt 2/3")), 0);
        QCOMPARE(debugLogCount(QStringLiteral("Reconnected successfully to: ")), 0);
        QCOMPARE(debugLogCount(QStringLiteral("Mic reconnect")), 0);
        QVERIFY(!h.engine->isRunning());
        QVERIFY(!h.audio.isCurrentlyRecording());
        QCOMPARE(debugLogCount(QStringLiteral("Recording stopped while the microphone was reconnecting")), 1);
        QCOMPARE(h.model.notifications.posted.size(), 1);
        QCOMPARE(h.model.notifications.posted.first().body,
                 QStringLiteral("Recording stopped: the microphone went away and had not come back when the "
                                "dictation ended."));
    }

    // No buffer for more than 2 s: the dictation ends with what was recorded, and says so once.
    void aMicrophoneThatStopsDeliveringEndsTheDictation()
    {
        Harness h;
        h.model.connectDeviceChangeHandler();
        h.model.startRecording();
        h.speakOneChunk();
        QTRY_VERIFY_WITH_TIMEOUT(h.model.finished(), 10000);
        QCOMPARE(h.model.events, (QStringList{"chunk", "buffered local", "reset"}));
        QCOMPARE(debugLogLines().filter(QStringLiteral("stopped delivering")),
                 QStringList{QStringLiteral("Microphone stopped delivering sound for more than 2s — stopping recording")});
        QCOMPARE(h.model.notifications.posted.size(), 1);
        QCOMPARE(h.model.notifications.posted.first().body,
                 QStringLiteral("Recording stopped: the microphone stopped delivering sound."));

        // The next dictation starts afresh.
        h.model.startRecording();
        QVERIFY(h.model.isRecording());
    }

    // The gap that made a reconnect necessary is over once the reconnect has started the capture
    // again: the report of it that waited behind the reconnect ends nothing.
    void aReconnectThatStartsAgainKeepsTheDictation()
    {
        AudioCaptureService::Timings timings = quickTimings();
        timings.reconnectProbeDelay = std::chrono::milliseconds(2500);  // outlasts the 2 s gap
        Harness h(timings);
        h.model.connectDeviceChangeHandler();
        h.model.startRecording();
        h.model.handleDeviceChanged();
        QTRY_VERIFY_WITH_TIMEOUT(debugLogLines().contains(QStringLiteral("Mic reconnected successfully")), 10000);
        h.deliverSilenceFor(std::chrono::milliseconds(1000));
        QVERIFY(h.model.isRecording());
        QVERIFY(h.model.notifications.posted.isEmpty());
    }

    // Buffers that keep coming, however quiet, keep the dictation going.
    void aSilentButDeliveringMicrophoneKeepsTheDictation()
    {
        Harness h;
        h.model.connectDeviceChangeHandler();
        h.model.startRecording();
        h.deliverSilenceFor(std::chrono::milliseconds(3500));
        QVERIFY(h.model.isRecording());
        QVERIFY(h.model.notifications.posted.isEmpty());
    }
};

MURMORA_TEST_MAIN(CaptureDictationTest)
#include "CaptureDictationTest.moc"
