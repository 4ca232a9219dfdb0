#include "services/capture/AudioCaptureService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/AudioConverter.h"

#include <QCoreApplication>
#include <QLocale>
#include <QObject>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowTicks()
{
    return Clock::now().time_since_epoch().count();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A rate as the log shows it: the shortest decimal form, always with a fractional digit
// (48000.0, 44100.5).
QString rateText(double rate)
{
    QString text = QString::number(rate, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('n')) && !text.contains(QLatin1Char('i')))
        text += QStringLiteral(".0");
    return text;
}

// The shortest decimal form of a float (0.04, not 0.03999999910593033).
QString floatText(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

float rootMeanSquare(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const float sample : samples)
        sum += double(sample) * double(sample);
    return float(std::sqrt(sum / double(samples.size())));
}

}  // namespace

AudioCaptureService::AudioCaptureService(std::shared_ptr<AudioEngine> engine)
    : AudioCaptureService(std::move(engine), Timings())
{
}

AudioCaptureService::AudioCaptureService(std::shared_ptr<AudioEngine> engine, Timings timings)
    : m_engine(std::move(engine)), m_timings(timings), m_lastBufferTime(nowTicks()),
      m_mainThread(std::make_unique<QObject>())
{
    const auto singleShotTimer = [this](std::chrono::milliseconds interval, auto action) {
        auto* timer = new QTimer(m_mainThread.get());
        timer->setSingleShot(true);
        // A timer object is coarse by default and may fire up to 5 % early: a debounce cut short.
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
        QObject::connect(timer, &QTimer::timeout, m_mainThread.get(), action);
        return timer;
    };
    m_reconnectDebounce = singleShotTimer(m_timings.deviceChangeDebounce, [this] { debouncedDeviceChange(); });
    m_reconnectProbe = singleShotTimer(m_timings.reconnectProbeDelay, [this] { probeReconnectInput(); });
    m_reconnectBackoff = singleShotTimer(m_timings.reconnectBackoffUnit, [this] {
        ++m_reconnectAttempt;
        beginReconnectAttempt();
    });
    // Start-up creates the service off the main thread; its timers and queued work belong there.
    if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
        m_mainThread->moveToThread(app->thread());
    startDeviceChangeListener();
}

AudioCaptureService::~AudioCaptureService()
{
    stopDeviceChangeListener();
    stopWatchdog();
    m_engine->removeTap();
    m_engine->stop();
}

void AudioCaptureService::configureForCloudMode(bool cloud)
{
    std::lock_guard guard(lock);
    m_retainFullSessionAudio = cloud;
    if (cloud)
        retainedSessionSamples.clear();
    else
        std::vector<float>().swap(retainedSessionSamples);
    retainedSessionExceededLimit = false;
    // Local and cloud dictations cut alike.
    m_silencePauseThreshold = 0.8;
    m_minChunkDuration = 2.0;
    m_maxChunkDuration = 12.0;
}

void AudioCaptureService::startRecording(double chunkDuration, float silenceThreshold,
                                         ChunkCallback onChunkReady)
{
    ++m_startCount;
    m_onChunkReady = onChunkReady;
    m_lastChunkDuration = chunkDuration;
    m_lastSilenceThreshold = silenceThreshold;
    {
        std::lock_guard guard(lock);
        m_accumulatedSamples.clear();
        m_accumulatedDuration = 0;
        m_silenceDuration = 0;
        m_voiceDetected = false;
    }
    m_isCurrentlyRecording = true;

    if (m_engineNeedsReset || !m_engine->isRunning()) {
        logToFile(QStringLiteral("Creating fresh audio engine (reset=") + boolText(m_engineNeedsReset)
                  + QStringLiteral(", running=") + boolText(m_engine->isRunning()) + QLatin1Char(')'));
        rebuildEngine();
        m_engineNeedsReset = false;
    }

    const AudioInputFormat format = m_engine->inputFormat();
    if (!(format.sampleRate > 0) || format.channels == 0)
        throw AudioError(AudioError::Kind::noInputDevice);

    logToFile(QStringLiteral("Starting recording — device: ") + outsideText(getCurrentInputDeviceName())
              + QStringLiteral(", format: ") + rateText(format.sampleRate) + QStringLiteral("Hz ")
              + QString::number(format.channels) + QStringLiteral("ch"));

    // A tap of an earlier start must not see the converter change under it.
    m_engine->removeTap();
    m_converter = AudioConverter::create(format.sampleRate, format.channels, targetSampleRate);
    if (!m_converter)
        throw AudioError(AudioError::Kind::converterCreationFailed);

    m_engine->installTap(tapBufferFrames,
                         [this, chunkDuration, silenceThreshold,
                          callback = std::move(onChunkReady)](const AudioBufferView& buffer) {
                             processBuffer(buffer, chunkDuration, silenceThreshold, callback);
                         });
    m_engine->start();
    startWatchdog();
}

void AudioCaptureService::rebuildEngine()
{
    m_engine->removeTap();
    m_engine->stop();
    m_engine->reset();
    m_converter.reset();
}

bool AudioCaptureService::convertToTarget(const AudioBufferView& buffer)
{
    if (!m_converter)
        return false;
    QString error;
    // The converter reads frames of its own channel count: any other layout would be read out of
    // bounds.
    if (buffer.channels != m_converter->channels() || buffer.sampleRate != m_converter->inputRate()) {
        error = QStringLiteral("buffer format differs from the input format");
    } else if (m_converter->convert(buffer.samples, buffer.frames, m_converted, error)) {
        return true;
    }
    logToFile(QStringLiteral("[AudioCapture] Conversion error: ") + error);
    return false;
}

void AudioCaptureService::processBuffer(const AudioBufferView& buffer, double chunkDuration,
                                        float silenceThreshold, const ChunkCallback& onChunkReady)
{
    if (!convertToTarget(buffer)) {
        ++m_bufferLogCounter;
        if (m_bufferLogCounter % 50 == 1)
            logToFile(QStringLiteral("processBuffer: conversion FAILED (count=")
                      + QString::number(m_bufferLogCounter) + QLatin1Char(')'));
        return;
    }
    const std::vector<float>& samples = m_converted;
    const std::size_t n = samples.size();
    m_lastBufferTime = nowTicks();

    double durationBefore = 0;
    bool voiceBefore = false;
    {
        std::lock_guard guard(lock);
        if (m_retainFullSessionAudio) {
            const std::size_t held = retainedSessionSamples.size();
            const std::size_t room = held < retainedSampleLimit ? retainedSampleLimit - held : 0;
            if (room > 0)
                retainedSessionSamples.insert(retainedSessionSamples.end(), samples.begin(),
                                              samples.begin() + std::ptrdiff_t(std::min(room, n)));
            if (room < n)
                retainedSessionExceededLimit = true;
        }
        durationBefore = m_accumulatedDuration;
        voiceBefore = m_voiceDetected;
    }

    const float level = rootMeanSquare(samples);

    ++m_bufferLogCounter;
    if (m_bufferLogCounter % 100 == 1)
        logToFile(QStringLiteral("audio buffer #") + QString::number(m_bufferLogCounter)
                  + QStringLiteral(": rms=") + QString::number(level, 'f', 4)
                  + QStringLiteral(" threshold=") + floatText(silenceThreshold)
                  + QStringLiteral(" dur=") + QString::number(durationBefore, 'f', 2)
                  + QStringLiteral("s voice=") + boolText(voiceBefore));

    std::vector<float> chunk;
    bool cut = false;
    {
        std::lock_guard guard(lock);
        m_accumulatedSamples.insert(m_accumulatedSamples.end(), samples.begin(), samples.end());
        const double duration = double(n) / targetSampleRate;
        m_accumulatedDuration += duration;

        if (level > silenceThreshold) {
            m_voiceDetected = true;
            m_silenceDuration = 0;
        } else if (m_voiceDetected) {
            m_silenceDuration += duration;
        }

        cut = (m_voiceDetected && m_silenceDuration >= m_silencePauseThreshold
               && m_accumulatedDuration >= m_minChunkDuration)
              || m_accumulatedDuration >= m_maxChunkDuration;
        if (cut) {
            chunk.swap(m_accumulatedSamples);
            m_accumulatedDuration = 0;
            m_silenceDuration = 0;
            m_voiceDetected = false;
        }
    }
    if (cut && !chunk.empty() && onChunkReady)
        onChunkReady(std::move(chunk));
}

QFuture<std::optional<std::vector<float>>> AudioCaptureService::stopRecording()
{
    // Nothing starts the capture again behind the stop.
    cancelReconnect();
    auto promise = std::make_shared<QPromise<std::optional<std::vector<float>>>>();
    promise->start();
    QFuture<std::optional<std::vector<float>>> future = promise->future();
    const Clock::time_point graceStarted = Clock::now();

    // The tap stays installed during the grace: the last words still reach the chunks.
    QTimer::singleShot(m_timings.stopGrace, m_mainThread.get(), [this, promise, graceStarted] {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - graceStarted);
        logToFile(QStringLiteral("Audio stop grace: ") + QString::number(waited.count())
                  + QStringLiteral("ms captured before teardown"));

        m_isCurrentlyRecording = false;
        m_reconnectDebounce->stop();
        stopWatchdog();
        // No reset: the next start builds a fresh engine anyway.
        m_engine->removeTap();
        m_engine->stop();

        std::optional<std::vector<float>> remaining;
        {
            std::lock_guard guard(lock);
            if (!m_accumulatedSamples.empty())
                remaining = std::move(m_accumulatedSamples);
            m_accumulatedSamples.clear();
            m_accumulatedDuration = 0;
        }
        promise->addResult(std::move(remaining));
        promise->finish();
    });
    return future;
}

QString AudioCaptureService::getCurrentInputDeviceName() const
{
    const AudioDeviceLookup lookup = m_engine->defaultInputName();
    if (lookup.status != 0)
        return QStringLiteral("Unknown (error ") + QString::number(lookup.status) + QLatin1Char(')');
    return lookup.name;
}

// --- Recovery -------------------------------------------------------------------------------

void AudioCaptureService::startWatchdog()
{
    stopWatchdog();
    m_lastBufferTime = nowTicks();
    m_watchdog = std::jthread([this, start = m_startCount](std::stop_token stop) { watchdogLoop(stop, start); });
}

void AudioCaptureService::stopWatchdog()
{
    if (m_watchdog.joinable()) {
        m_watchdog.request_stop();
        m_watchdog.join();
    }
}

// Two checks on one thread: the delivery gap, woken when it would end, and the stall watchdog's
// tick every interval.
void AudioCaptureService::watchdogLoop(std::stop_token stop, std::uint64_t start)
{
    std::mutex sleepLock;
    std::condition_variable_any wakeUp;
    const auto lastBuffer = [this] { return Clock::time_point(Clock::duration(m_lastBufferTime.load())); };
    Clock::time_point tick = Clock::now() + m_timings.watchdogInterval;
    bool gapReported = false;
    while (true) {
        const Clock::time_point gapEnds = lastBuffer() + m_timings.deliveryGapLimit + std::chrono::milliseconds(1);
        {
            std::unique_lock guard(sleepLock);
            wakeUp.wait_until(guard, stop, gapReported ? tick : std::min(tick, gapEnds), [] { return false; });
        }
        if (stop.stop_requested())
            return;
        const Clock::duration sinceLastBuffer = Clock::now() - lastBuffer();

        if (!gapReported && sinceLastBuffer > m_timings.deliveryGapLimit) {
            gapReported = true;
            if (m_isCurrentlyRecording)
                QMetaObject::invokeMethod(m_mainThread.get(), [this, start] { deliveryStopped(start); },
                                          Qt::QueuedConnection);
        }
        if (Clock::now() < tick)
            continue;
        tick += m_timings.watchdogInterval;
        if (m_isCurrentlyRecording && sinceLastBuffer > m_timings.stallLimit) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceLastBuffer);
            logToFile(QStringLiteral("WATCHDOG: No audio buffers for ") + QString::number(seconds.count())
                      + QStringLiteral("s — forcing reconnect"));
            QMetaObject::invokeMethod(
                m_mainThread.get(),
                [this] {
                    if (onDeviceChanged)
                        onDeviceChanged();
                },
                Qt::QueuedConnection);
        }
    }
}

void AudioCaptureService::deliveryStopped(std::uint64_t start)
{
    // A start since the report (a reconnect's among them) has a delivery of its own; a running
    // reconnect either starts one or ends the dictation itself.
    if (!m_isCurrentlyRecording || start != m_startCount || m_isReconnecting)
        return;
    if (onInputStopped)
        onInputStopped();
}

void AudioCaptureService::startDeviceChangeListener()
{
    m_engine->setDefaultInputChangeHandler([this] {
        QMetaObject::invokeMethod(m_mainThread.get(), [this] { defaultInputChanged(); },
                                  Qt::QueuedConnection);
    });
}

void AudioCaptureService::stopDeviceChangeListener()
{
    m_engine->setDefaultInputChangeHandler({});
    if (m_reconnectDebounce->thread() == QThread::currentThread())
        m_reconnectDebounce->stop();
}

void AudioCaptureService::defaultInputChanged()
{
    logToFile(QStringLiteral("Audio device changed → ") + outsideText(getCurrentInputDeviceName()));
    // A burst of notifications acts once, a debounce after the last.
    m_reconnectDebounce->start();
}

void AudioCaptureService::debouncedDeviceChange()
{
    if (m_isCurrentlyRecording) {
        logToFile(QStringLiteral("Debounced device change — reconnecting to: ")
                  + outsideText(getCurrentInputDeviceName()));
        if (onDeviceChanged)
            onDeviceChanged();
    } else {
        logToFile(QStringLiteral("Device changed while idle — flagging engine for reset"));
        m_engineNeedsReset = true;
    }
}

void AudioCaptureService::reconnect(ReconnectFinished finished)
{
    if (!m_isCurrentlyRecording || !m_onChunkReady)
        return;
    if (m_isReconnecting) {
        logToFile(QStringLiteral("Reconnect already in progress — skipping"));
        return;
    }
    m_isReconnecting = true;
    m_reconnectFinished = std::move(finished);
    m_reconnectAttempt = 1;
    beginReconnectAttempt();
}

void AudioCaptureService::beginReconnectAttempt()
{
    logToFile(QStringLiteral("Reconnect attempt ") + QString::number(m_reconnectAttempt) + QLatin1Char('/')
              + QString::number(reconnectAttempts) + QStringLiteral(" to: ")
              + outsideText(getCurrentInputDeviceName()));
    rebuildEngine();
    m_reconnectProbe->start();
}

void AudioCaptureService::probeReconnectInput()
{
    const int attempt = m_reconnectAttempt;
    const AudioInputFormat format = m_engine->inputFormat();
    std::exception_ptr failure;
    const auto logFailure = [attempt](const std::exception& error) {
        logToFile(QStringLiteral("Reconnect attempt ") + QString::number(attempt) + QStringLiteral(" failed: ")
                  + QString::fromUtf8(error.what()));
    };
    if (format.sampleRate > 0 && format.channels > 0) {
        logToFile(QStringLiteral("New input format: ") + rateText(format.sampleRate) + QStringLiteral("Hz, ")
                  + QString::number(format.channels) + QStringLiteral("ch"));
        {
            std::lock_guard guard(lock);
            m_accumulatedSamples.clear();
            m_accumulatedDuration = 0;
            m_silenceDuration = 0;
            m_voiceDetected = false;
        }
        try {
            startRecording(m_lastChunkDuration, m_lastSilenceThreshold, m_onChunkReady);
            logToFile(QStringLiteral("Reconnected successfully to: ") + outsideText(getCurrentInputDeviceName()));
            finishReconnect(nullptr);
            return;
        } catch (const std::exception& error) {
            failure = std::current_exception();
            logFailure(error);
        }
    } else {
        logToFile(QStringLiteral("Reconnect attempt ") + QString::number(attempt)
                  + QStringLiteral(": input format invalid (sr=") + rateText(format.sampleRate)
                  + QStringLiteral(", ch=") + QString::number(format.channels) + QLatin1Char(')'));
        if (attempt == reconnectAttempts) {
            const AudioError error(AudioError::Kind::noInputDevice);
            failure = std::make_exception_ptr(error);
            logFailure(error);
        }
    }
    if (attempt < reconnectAttempts) {
        m_reconnectBackoff->start(attempt * m_timings.reconnectBackoffUnit);
        return;
    }
    logToFile(QStringLiteral("All reconnect attempts failed!"));
    finishReconnect(failure);
}

// The state is clear before the caller hears the outcome, so it may reconnect or stop at once.
void AudioCaptureService::finishReconnect(std::exception_ptr failure)
{
    m_isReconnecting = false;
    const ReconnectFinished finished = std::exchange(m_reconnectFinished, {});
    if (finished)
        finished(failure);
}

void AudioCaptureService::cancelReconnect()
{
    m_reconnectProbe->stop();
    m_reconnectBackoff->stop();
    m_isReconnecting = false;
    m_reconnectFinished = {};
}
