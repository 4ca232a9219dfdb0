#include "FakeAudioEngine.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "services/capture/AudioCaptureService.h"

#include <QFuture>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

using Samples = std::vector<float>;
using namespace std::chrono_literals;

namespace {

// The recovery's waits, shortened; their ratios stay as in the program where a test relies on them.
AudioCaptureService::Timings quickTimings()
{
    AudioCaptureService::Timings timings;
    timings.stopGrace = 20ms;
    timings.watchdogInterval = 40ms;
    timings.stallLimit = 60s;  // the watchdog tests set their own
    timings.deviceChangeDebounce = 1000ms;
    timings.reconnectProbeDelay = 5ms;
    timings.reconnectBackoffUnit = 10ms;
    return timings;
}

QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

}  // namespace

class AudioCaptureRecoveryTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<FakeAudioEngine> m_engine;
    std::unique_ptr<AudioCaptureService> m_service;
    std::atomic<int> m_deviceChanges{0};
    std::vector<Samples> m_chunks;
    int m_reconnectOutcomes = 0;
    std::optional<QString> m_reconnectFailure;  // empty text: the reconnect succeeded

    void makeService(AudioCaptureService::Timings timings = quickTimings())
    {
        m_service.reset();
        m_engine = std::make_shared<FakeAudioEngine>();
        m_service = std::make_unique<AudioCaptureService>(m_engine, timings);
        m_service->onDeviceChanged = [this] { ++m_deviceChanges; };
    }
    void start()
    {
        m_service->configureForCloudMode(false);
        m_service->startRecording(3.0, 0.5f, [this](Samples chunk) { m_chunks.push_back(std::move(chunk)); });
    }
    void reconnect()
    {
        m_service->reconnect([this](std::exception_ptr failure) {
            ++m_reconnectOutcomes;
            m_reconnectFailure = failure ? failureText(failure) : QString();
        });
    }
    // The outcome of a reconnect started now: an empty text on success, else the error's text.
    QString reconnectAndWait()
    {
        m_reconnectFailure.reset();
        reconnect();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_reconnectFailure.has_value(), 10000); }();
        return m_reconnectFailure.value_or(QStringLiteral("no outcome"));
    }
    std::optional<Samples> stop()
    {
        QFuture<std::optional<Samples>> future = m_service->stopRecording();
        [&] { QTRY_VERIFY(future.isFinished()); }();
        return future.result();
    }

private Q_SLOTS:
    void init()
    {
        clearDebugLog();
        m_deviceChanges = 0;
        m_chunks.clear();
        m_reconnectOutcomes = 0;
        m_reconnectFailure.reset();
        makeService();
    }
    void cleanup()
    {
        m_service.reset();
        m_engine.reset();
    }

    void watchdogReportsALastingStallUntilTheStop()
    {
        AudioCaptureService::Timings timings = quickTimings();
        timings.stallLimit = 120ms;
        makeService(timings);
        start();
        QTRY_VERIFY_WITH_TIMEOUT(m_deviceChanges >= 3, 10000);
        QVERIFY(debugLogCount(QStringLiteral("WATCHDOG: No audio buffers for 0s — forcing reconnect")) >= 3);
        stop();
        const int reported = m_deviceChanges;
        QTest::qWait(300);
        QCOMPARE(m_deviceChanges.load(), reported);
    }

    void watchdogStaysQuietWhileBuffersArrive()
    {
        AudioCaptureService::Timings timings = quickTimings();
        timings.stallLimit = 600ms;
        makeService(timings);
        start();
        for (int i = 0; i < 50; ++i) {
            QVERIFY(m_engine->deliverLevel(0.0f, 256));
            QTest::qWait(20);
        }
        QCOMPARE(m_deviceChanges.load(), 0);
        QCOMPARE(debugLogCount(QStringLiteral("WATCHDOG:")), 0);
        stop();
    }

    void deviceChangesWhileRecordingAreDebounced()
    {
        start();
        m_engine->changeDefaultInput();
        QTest::qWait(300);
        m_engine->changeDefaultInput();
        QTest::qWait(50);
        QCOMPARE(debugLogCount(QStringLiteral("Audio device changed → Fake Microphone")), 2);
        QCOMPARE(m_deviceChanges.load(), 0);
        QTRY_COMPARE(m_deviceChanges.load(), 1);
        QTest::qWait(1200);
        QCOMPARE(m_deviceChanges.load(), 1);
        QCOMPARE(debugLogCount(QStringLiteral("Debounced device change — reconnecting to: Fake Microphone")), 1);
        QVERIFY(!m_service->engineNeedsReset());
        stop();
    }

    // The debounce runs its full time whatever timer Qt picks: changes at moments spread over a
    // timer's rounding, each measured from before the change to its report.
    void deviceChangeWaitsItsFullDebounce()
    {
        using Clock = std::chrono::steady_clock;
        constexpr int services = 8;
        const AudioCaptureService::Timings timings = quickTimings();
        std::vector<std::shared_ptr<FakeAudioEngine>> engines;
        std::vector<std::unique_ptr<AudioCaptureService>> recorders;
        std::vector<Clock::time_point> changed(services);
        std::vector<std::optional<Clock::time_point>> reported(services);
        for (int i = 0; i < services; ++i) {
            engines.push_back(std::make_shared<FakeAudioEngine>());
            recorders.push_back(std::make_unique<AudioCaptureService>(engines.back(), timings));
            recorders.back()->onDeviceChanged = [&reported, i] { reported[i] = Clock::now(); };
            recorders.back()->configureForCloudMode(false);
            recorders.back()->startRecording(3.0, 0.5f, [](Samples) {});
        }
        for (int i = 0; i < services; ++i) {
            changed[i] = Clock::now();
            engines[i]->changeDefaultInput();
            QTest::qWait(37);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(reported.begin(), reported.end(), [](const auto& at) { return at.has_value(); }),
                                 10000);
        QStringList early;
        for (int i = 0; i < services; ++i) {
            if (*reported[i] - changed[i] < timings.deviceChangeDebounce)
                early << QString::number(
                    std::chrono::duration_cast<std::chrono::milliseconds>(*reported[i] - changed[i]).count());
        }
        QVERIFY2(early.isEmpty(), qPrintable(QStringLiteral("reported after ") + early.join(QStringLiteral(", ")) +
                                             QStringLiteral(" ms")));
        for (const auto& recorder : recorders) {
            QFuture<std::optional<Samples>> stopped = recorder->stopRecording();
            QTRY_VERIFY(stopped.isFinished());
        }
    }

    void deviceChangeWhileIdleFlagsTheEngine()
    {
        // From the backend's thread, as a real server's event arrives.
        std::thread([this] { m_engine->changeDefaultInput(); }).join();
        QTRY_VERIFY(m_service->engineNeedsReset());
        QCOMPARE(debugLogCount(QStringLiteral("Device changed while idle — flagging engine for reset")), 1);
        QCOMPARE(m_deviceChanges.load(), 0);
        start();
        QVERIFY(debugLogLines().contains(QStringLiteral("Creating fresh audio engine (reset=true, running=false)")));
        QVERIFY(!m_service->engineNeedsReset());
        stop();
    }

    void stopCancelsAPendingDeviceChange()
    {
        start();
        m_engine->changeDefaultInput();
        QTest::qWait(50);
        stop();
        QTest::qWait(1200);
        QCOMPARE(m_deviceChanges.load(), 0);
        QCOMPARE(debugLogCount(QStringLiteral("Debounced device change")), 0);
        QCOMPARE(debugLogCount(QStringLiteral("Device changed while idle")), 0);
    }

    void reconnectRebuildsOnTheNewInput()
    {
        m_service->configureForCloudMode(true);
        m_service->startRecording(3.0, 0.5f, [this](Samples chunk) { m_chunks.push_back(std::move(chunk)); });
        QVERIFY(m_engine->deliverLevel(0.9f));
        QVERIFY(m_engine->deliverLevel(0.9f));
        m_engine->format = {44100, 2};
        m_engine->deviceName = QStringLiteral("Headset");
        const int starts = m_engine->starts;

        QCOMPARE(reconnectAndWait(), QString());

        QCOMPARE(m_engine->starts, starts + 1);
        QVERIFY(m_engine->isRunning());
        const QStringList lines = debugLogLines();
        QVERIFY(lines.contains(QStringLiteral("Reconnect attempt 1/3 to: Headset")));
        QVERIFY(lines.contains(QStringLiteral("New input format: 44100.0Hz, 2ch")));
        QVERIFY(lines.contains(QStringLiteral("Starting recording — device: Headset, format: 44100.0Hz 2ch")));
        QVERIFY(lines.contains(QStringLiteral("Reconnected successfully to: Headset")));
        // The chunk being built is dropped; the kept recording stays; capture goes on as before.
        QVERIFY(m_engine->deliverLevel(0.0f));
        const std::optional<Samples> rest = stop();
        QVERIFY(rest.has_value());
        QVERIFY(rest->size() < 4096);
        std::lock_guard guard(m_service->lock);
        QVERIFY(m_service->retainedSessionSamples.size() > 2 * 4096);
    }

    void reconnectAttempts_data()
    {
        QTest::addColumn<int>("invalidFormats");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<QString>("thrown");
        QTest::addColumn<QStringList>("expectedLines");
        const QString noInput = QStringLiteral("No audio input device found. Check your microphone.");
        QTest::newRow("input comes back at the second attempt")
            << 1 << QString() << QString()
            << QStringList{QStringLiteral("Reconnect attempt 1: input format invalid (sr=0.0, ch=0)"),
                           QStringLiteral("Reconnect attempt 2/3 to: Fake Microphone"),
                           QStringLiteral("Reconnected successfully to: Fake Microphone")};
        QTest::newRow("no input at all")
            << 3 << QString() << noInput
            << QStringList{QStringLiteral("Reconnect attempt 1: input format invalid (sr=0.0, ch=0)"),
                           QStringLiteral("Reconnect attempt 2: input format invalid (sr=0.0, ch=0)"),
                           QStringLiteral("Reconnect attempt 3: input format invalid (sr=0.0, ch=0)"),
                           QStringLiteral("Reconnect attempt 3 failed: ") + noInput,
                           QStringLiteral("All reconnect attempts failed!")};
        QTest::newRow("engine never starts")
            << 0 << QStringLiteral("source busy") << QStringLiteral("source busy")
            << QStringList{QStringLiteral("Reconnect attempt 1 failed: source busy"),
                           QStringLiteral("Reconnect attempt 2 failed: source busy"),
                           QStringLiteral("Reconnect attempt 3 failed: source busy"),
                           QStringLiteral("All reconnect attempts failed!")};
    }
    void reconnectAttempts()
    {
        QFETCH(int, invalidFormats);
        QFETCH(QString, startError);
        QFETCH(QString, thrown);
        QFETCH(QStringList, expectedLines);
        start();
        for (int i = 0; i < invalidFormats; ++i)
            m_engine->nextFormats.push_back({0, 0});
        if (!startError.isEmpty())
            m_engine->startError = startError.toStdString();

        QCOMPARE(reconnectAndWait(), thrown);
        QCOMPARE(m_reconnectOutcomes, 1);
        const QStringList lines = debugLogLines();
        for (const QString& line : expectedLines)
            QVERIFY2(lines.contains(line), qPrintable(line));
        QCOMPARE(debugLogCount(QStringLiteral("Reconnect attempt ")) > 0, true);
        QCOMPARE(m_engine->isRunning(), thrown.isEmpty());
        // After a failure another reconnect is possible (nothing stays "in progress").
        if (!thrown.isEmpty()) {
            m_engine->startError.reset();
            QCOMPARE(reconnectAndWait(), QString());
            QVERIFY(m_engine->isRunning());
        }
        stop();
    }

    void reconnectWhileIdleDoesNothing()
    {
        reconnect();
        start();
        stop();
        reconnect();
        QTest::qWait(300);  // the attempts would be over by now
        QCOMPARE(m_reconnectOutcomes, 0);
        QCOMPARE(debugLogCount(QStringLiteral("Reconnect")), 0);
        QVERIFY(!m_engine->isRunning());
    }

    void aSecondReconnectDuringOneIsSkipped()
    {
        start();
        bool nested = false;
        int nestedOutcomes = 0;
        m_engine->onFormatRead = [&] {
            if (!nested) {
                nested = true;
                m_service->reconnect([&](std::exception_ptr) { ++nestedOutcomes; });
            }
        };
        QCOMPARE(reconnectAndWait(), QString());
        m_engine->onFormatRead = nullptr;
        QCOMPARE(m_reconnectOutcomes, 1);
        QCOMPARE(nestedOutcomes, 0);
        QCOMPARE(debugLogCount(QStringLiteral("Reconnect already in progress — skipping")), 1);
        QCOMPARE(debugLogCount(QStringLiteral("Reconnect attempt ")), 1);
        QCOMPARE(debugLogCount(QStringLiteral("Reconnected successfully to: ")), 1);
        stop();
    }

    // A stop, or the end of the service at quit, while a reconnect waits for a new engine to
    // settle: the reconnect ends there, without an outcome and without starting the capture.
    void aPendingReconnectEndsWithTheStopOrTheService_data()
    {
        QTest::addColumn<bool>("destroyService");
        QTest::newRow("stop") << false;
        QTest::newRow("service destroyed") << true;
    }
    void aPendingReconnectEndsWithTheStopOrTheService()
    {
        QFETCH(bool, destroyService);
        start();
        const int starts = m_engine->starts;
        reconnect();
        QCOMPARE(debugLogCount(QStringLiteral("Reconnect attempt 1/3 to: ")), 1);
        if (destroyService)
            m_service.reset();
        else
            stop();
        QTest::qWait(300);  // the attempts would be over by now

        QCOMPARE(m_reconnectOutcomes, 0);
        QCOMPARE(debugLogCount(QStringLiteral("New input format: ")), 0);
        QCOMPARE(debugLogCount(QStringLiteral("Reconnected successfully to: ")), 0);
        QCOMPARE(m_engine->starts, starts);
        QVERIFY(!m_engine->isRunning());
        if (!destroyService) {
            start();
            QCOMPARE(reconnectAndWait(), QString());  // nothing stayed "in progress"
            stop();
        }
    }
};

MURMORA_TEST_MAIN(AudioCaptureRecoveryTest)
#include "AudioCaptureRecoveryTest.moc"
