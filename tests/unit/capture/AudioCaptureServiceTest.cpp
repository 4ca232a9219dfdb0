#include "FakeAudioEngine.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "services/capture/AudioCaptureService.h"

#include <QFuture>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using Samples = std::vector<float>;

Q_DECLARE_METATYPE(AudioInputFormat)

namespace {

// Buffers at 16 kHz mono pass the converter unchanged: 4096 samples, 0.256 s each.
constexpr float kThreshold = 0.5f;
constexpr float kVoice = 0.9f;

AudioCaptureService::Timings quickTimings()
{
    AudioCaptureService::Timings timings;
    timings.stopGrace = std::chrono::milliseconds(30);
    return timings;
}

}  // namespace

class AudioCaptureServiceTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<FakeAudioEngine> m_engine;
    std::unique_ptr<AudioCaptureService> m_service;
    std::mutex m_chunkLock;
    std::vector<Samples> m_chunks;

    void start(float threshold = kThreshold)
    {
        m_service->startRecording(2.0, threshold, [this](Samples chunk) {
            std::lock_guard guard(m_chunkLock);
            m_chunks.push_back(std::move(chunk));
        });
    }
    std::optional<Samples> stop()
    {
        QFuture<std::optional<Samples>> future = m_service->stopRecording();
        [&] { QTRY_VERIFY(future.isFinished()); }();
        return future.result();
    }
    // "V8 S4 E2": eight voiced buffers, four silent, two exactly at the threshold.
    void play(const QString& script)
    {
        for (const QString& token : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const float level = token[0] == QLatin1Char('V') ? kVoice
                                : token[0] == QLatin1Char('E') ? kThreshold
                                                               : 0.0f;
            for (int i = token.mid(1).toInt(); i > 0; --i)
                QVERIFY(m_engine->deliverLevel(level));
        }
    }
    QList<int> chunkBuffers()
    {
        QList<int> sizes;
        for (const Samples& chunk : m_chunks)
            sizes << int(chunk.size() / 4096);
        return sizes;
    }

private Q_SLOTS:
    void init()
    {
        clearDebugLog();
        m_chunks.clear();
        m_engine = std::make_shared<FakeAudioEngine>();
        m_service = std::make_unique<AudioCaptureService>(m_engine, quickTimings());
        m_service->configureForCloudMode(false);
    }
    void cleanup()
    {
        m_service.reset();
        m_engine.reset();
    }

    void cutsAtPausesAndAtTheLimit_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("chunks");
        QTest::newRow("level equal to the threshold is silence") << "V8 E4" << QList<int>{12};
        QTest::newRow("three silent buffers are no pause") << "V8 S3" << QList<int>{};
        QTest::newRow("pause before two seconds are held: no cut") << "V2 S5" << QList<int>{};
        QTest::newRow("pause still holding once two seconds are held") << "V2 S6" << QList<int>{8};
        QTest::newRow("voice returns before two seconds") << "V2 S4 V1 S3" << QList<int>{};
        QTest::newRow("voice returns, then a full pause") << "V2 S4 V1 S4" << QList<int>{11};
        QTest::newRow("continuous speech below 12 s") << "V46" << QList<int>{};
        QTest::newRow("continuous speech cuts at 12 s") << "V94" << QList<int>{47, 47};
        QTest::newRow("pure silence cuts every 12 s") << "S94" << QList<int>{47, 47};
        QTest::newRow("silence before voice is no pause") << "S10 V1 S3" << QList<int>{};
        QTest::newRow("pause after voice that followed silence") << "S10 V1 S4" << QList<int>{15};
        QTest::newRow("state starts afresh after a cut") << "V8 S4 V2 S5" << QList<int>{12};
    }
    void cutsAtPausesAndAtTheLimit()
    {
        QFETCH(QString, script);
        QFETCH(QList<int>, chunks);
        start();
        play(script);
        QCOMPARE(chunkBuffers(), chunks);
        for (const Samples& chunk : m_chunks)
            QCOMPARE(chunk.size() % 4096, std::size_t(0));
    }

    void convertsTheInputToSixteenKilohertzMono()
    {
        m_engine->format = {48000, 2};
        start(0.01f);
        // A 48 kHz stereo buffer of 4096 frames becomes about 1365 samples at 16 kHz, so with voice
        // all along the chunk is cut at the first buffer that completes 12.0 s (192,000 samples).
        int delivered = 0;
        while (m_chunks.empty() && delivered < 200) {
            // A 200 Hz tone on both channels, continuous across buffers.
            Samples frames(2 * 4096);
            for (std::size_t f = 0; f < 4096; ++f)
                frames[2 * f] = frames[2 * f + 1] =
                    kVoice * float(std::sin(2 * M_PI * 200 * double(delivered * 4096 + int(f)) / 48000));
            QVERIFY(m_engine->deliver(frames));
            ++delivered;
        }
        QVERIFY2(delivered == 141 || delivered == 142, qPrintable(QString::number(delivered)));
        QVERIFY2(m_chunks[0].size() >= 192'000 && m_chunks[0].size() < 192'000 + 1366,
                 qPrintable(QString::number(m_chunks[0].size())));
        // The tone keeps its level through downmix and resampling.
        double sum = 0;
        for (std::size_t i = 16'000; i < 176'000; ++i)
            sum += double(m_chunks[0][i]) * m_chunks[0][i];
        QVERIFY(std::abs(std::sqrt(sum / 160'000) - kVoice / std::sqrt(2.0)) < 0.01);
        QVERIFY(debugLogLines().contains(
            QStringLiteral("Starting recording — device: Fake Microphone, format: 48000.0Hz 2ch")));
    }

    void startFailures_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<unsigned>("channels");
        QTest::addColumn<QString>("startError");
        QTest::addColumn<QString>("message");
        const QString noInput = QStringLiteral("No audio input device found. Check your microphone.");
        QTest::newRow("sample rate 0") << 0.0 << 1u << QString() << noInput;
        QTest::newRow("no channel") << 48000.0 << 0u << QString() << noInput;
        QTest::newRow("rate no converter takes")
            << std::numeric_limits<double>::infinity() << 1u << QString()
            << QStringLiteral("Failed to create audio format converter.");
        QTest::newRow("engine does not start") << 48000.0 << 2u << QStringLiteral("device busy")
                                               << QStringLiteral("device busy");
    }
    void startFailures()
    {
        QFETCH(double, rate);
        QFETCH(unsigned, channels);
        QFETCH(QString, startError);
        QFETCH(QString, message);
        m_engine->format = {rate, channels};
        if (!startError.isEmpty())
            m_engine->startError = startError.toStdString();
        try {
            start();
            QFAIL("the start should throw");
        } catch (const std::exception& error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
            QCOMPARE(dynamic_cast<const AudioError*>(&error) != nullptr, startError.isEmpty());
        }
        QVERIFY(!m_engine->isRunning());
        // A failed start leaves the service recording until the stop; the next start works.
        QVERIFY(m_service->isCurrentlyRecording());
        QCOMPARE(stop(), std::nullopt);
        m_engine->format = {16000, 1};
        m_engine->startError.reset();
        start();
        QVERIFY(m_engine->isRunning());
        QCOMPARE(m_engine->tapFrames(), 4096u);
    }

    void buffersInAnotherFormatAreDropped_data()
    {
        QTest::addColumn<AudioInputFormat>("started");
        QTest::addColumn<AudioInputFormat>("delivered");
        QTest::newRow("fewer channels") << AudioInputFormat{16000, 2} << AudioInputFormat{16000, 1};
        QTest::newRow("more channels") << AudioInputFormat{16000, 1} << AudioInputFormat{16000, 2};
        QTest::newRow("another rate") << AudioInputFormat{16000, 1} << AudioInputFormat{48000, 1};
    }
    void buffersInAnotherFormatAreDropped()
    {
        QFETCH(AudioInputFormat, started);
        QFETCH(AudioInputFormat, delivered);
        m_engine->format = started;
        start();
        // The engine's input changes under the running capture.
        m_engine->format = delivered;
        m_engine->inputFormat();
        QVERIFY(m_engine->deliverLevel(kVoice));
        QCOMPARE(stop(), std::nullopt);
        const QStringList lines = debugLogLines();
        QVERIFY(lines.contains(
            QStringLiteral("[AudioCapture] Conversion error: buffer format differs from the input format")));
        QVERIFY(lines.contains(QStringLiteral("processBuffer: conversion FAILED (count=1)")));
    }

    void logsEveryHundredthBuffer()
    {
        start(0.04f);
        play(QStringLiteral("V3 S98"));
        const QStringList lines = debugLogLines().filter(QRegularExpression(QStringLiteral("^audio buffer #")));
        QCOMPARE(lines, QStringList({
            QStringLiteral("audio buffer #1: rms=0.9000 threshold=0.04 dur=0.00s voice=false"),
            QStringLiteral("audio buffer #101: rms=0.0000 threshold=0.04 dur=11.52s voice=false"),
        }));
        // The counter runs on across recordings.
        stop();
        start(0.04f);
        play(QStringLiteral("V100"));
        QCOMPARE(debugLogCount(QStringLiteral("audio buffer #201: rms=0.9000 threshold=0.04 dur=1.28s voice=true")), 1);
    }

    void keepsTheWholeCloudRecordingUpToTheCap()
    {
        m_service->configureForCloudMode(true);
        start();
        // 1171 buffers of 4096 and one of 3584 bring the count exactly to 4,800,000.
        for (int i = 0; i < 1171; ++i)
            QVERIFY(m_engine->deliverLevel(0.0f));
        QVERIFY(m_engine->deliverLevel(kVoice, 3584));
        {
            std::lock_guard guard(m_service->lock);
            QCOMPARE(m_service->retainedSessionSamples.size(), std::size_t(4'800'000));
            QVERIFY(!m_service->retainedSessionExceededLimit);
            QCOMPARE(m_service->retainedSessionSamples.back(), -kVoice);
        }
        QVERIFY(m_engine->deliverLevel(kVoice));
        {
            std::lock_guard guard(m_service->lock);
            QCOMPARE(m_service->retainedSessionSamples.size(), std::size_t(4'800'000));
            QVERIFY(m_service->retainedSessionExceededLimit);
        }
        // Chunks are still cut in a cloud dictation.
        QVERIFY(!m_chunks.empty());
        stop();
        {
            std::lock_guard guard(m_service->lock);
            QCOMPARE(m_service->retainedSessionSamples.size(), std::size_t(4'800'000));
        }

        // A buffer larger than the room left is kept in part.
        m_service->configureForCloudMode(true);
        start();
        for (int i = 0; i < 1171; ++i)
            QVERIFY(m_engine->deliverLevel(0.0f));
        QVERIFY(m_engine->deliverLevel(kVoice));
        {
            std::lock_guard guard(m_service->lock);
            QCOMPARE(m_service->retainedSessionSamples.size(), std::size_t(4'800'000));
            QVERIFY(m_service->retainedSessionExceededLimit);
        }
        stop();

        // A local dictation keeps nothing and clears what was kept.
        m_service->configureForCloudMode(false);
        start();
        play(QStringLiteral("V5"));
        stop();
        std::lock_guard guard(m_service->lock);
        QVERIFY(m_service->retainedSessionSamples.empty());
        QVERIFY(!m_service->retainedSessionExceededLimit);
    }

    void stopReturnsTheUncutRest()
    {
        start();
        play(QStringLiteral("V3"));
        QFuture<std::optional<Samples>> future = m_service->stopRecording();
        // The grace still captures.
        QVERIFY(m_engine->deliverLevel(kVoice));
        QTRY_VERIFY(future.isFinished());
        const std::optional<Samples> rest = future.result();
        QVERIFY(rest.has_value());
        QCOMPARE(rest->size(), std::size_t(4 * 4096));
        QVERIFY(!m_service->isCurrentlyRecording());
        QVERIFY(!m_engine->hasTap());
        QVERIFY(!m_engine->isRunning());
        QVERIFY(!m_engine->deliverLevel(kVoice));
        QCOMPARE(debugLogCount(QStringLiteral("Audio stop grace: ")), 1);
        QVERIFY(debugLogLines().filter(QRegularExpression(
                    QStringLiteral("^Audio stop grace: \\d+ms captured before teardown$"))).size() == 1);
    }

    void stopAfterACutReturnsNone()
    {
        start();
        play(QStringLiteral("V8 S4"));
        QCOMPARE(chunkBuffers(), QList<int>{12});
        QCOMPARE(stop(), std::nullopt);
    }

    void everyStartAfterAStopBuildsAFreshEngine()
    {
        start();
        stop();
        const int resets = m_engine->resets;
        start();
        QCOMPARE(m_engine->resets, resets + 1);
        QVERIFY(debugLogLines().contains(QStringLiteral("Creating fresh audio engine (reset=false, running=false)")));
        // A start begins a new chunk: nothing of the previous recording is carried over.
        play(QStringLiteral("V2"));
        QCOMPARE(stop()->size(), std::size_t(2 * 4096));
    }

    void deviceNameOrTheLookupError()
    {
        QCOMPARE(m_service->getCurrentInputDeviceName(), QStringLiteral("Fake Microphone"));
        m_engine->nameStatus = 6;
        QCOMPARE(m_service->getCurrentInputDeviceName(), QStringLiteral("Unknown (error 6)"));
    }
};

MURMORA_TEST_MAIN(AudioCaptureServiceTest)
#include "AudioCaptureServiceTest.moc"
