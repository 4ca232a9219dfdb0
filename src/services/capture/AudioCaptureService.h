#pragma once

#include "platform/AudioEngine.h"
#include "services/capture/AudioError.h"

#include <QFuture>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class AudioConverter;
class QObject;
class QTimer;

// Records the default input, converts it to 16 kHz mono float and cuts it into chunks at pauses
// (0.8 s of silence after voice once 2 s are held) or at 12 s. For a cloud dictation it also keeps
// the whole recording, up to 4,800,000 samples (five minutes).
//
// Recovery: a change of the default input is debounced (1.5 s) and, while recording, reported
// through onDeviceChanged on the main thread; so is a stall (no buffer for more than 10 s, checked
// every 5 s). The owner then calls reconnect(). A recording that got no buffer for more than 2 s
// since its start or its last buffer is reported once through onInputStopped.
//
// Threads: construct anywhere (a QCoreApplication must exist), destroy on the main thread; call the
// operations on the main thread. Chunks are handed to the callback on the engine's tap thread,
// never under `lock`. Neither callback may throw.
class AudioCaptureService
{
public:
    using ChunkCallback = std::function<void(std::vector<float>)>;

    // The waits of the recovery and the stop. Tests shorten them; the program uses the defaults.
    struct Timings
    {
        std::chrono::milliseconds stopGrace{450};
        std::chrono::milliseconds watchdogInterval{5000};
        std::chrono::milliseconds stallLimit{10000};
        std::chrono::milliseconds deliveryGapLimit{2000};
        std::chrono::milliseconds deviceChangeDebounce{1500};
        std::chrono::milliseconds reconnectProbeDelay{300};
        std::chrono::milliseconds reconnectBackoffUnit{1000};  // after attempt k: k units
    };

    static constexpr double targetSampleRate = 16000.0;
    static constexpr std::uint32_t tapBufferFrames = 4096;
    static constexpr std::size_t retainedSampleLimit = 4'800'000;
    static constexpr int reconnectAttempts = 3;

    explicit AudioCaptureService(std::shared_ptr<AudioEngine> engine = AudioEngine::createSystem());
    AudioCaptureService(std::shared_ptr<AudioEngine> engine, Timings timings);
    ~AudioCaptureService();

    AudioCaptureService(const AudioCaptureService&) = delete;
    AudioCaptureService& operator=(const AudioCaptureService&) = delete;

    // Before every start: keep the whole recording (cloud) or not; empties the kept recording.
    void configureForCloudMode(bool cloud);
    // chunkDuration is stored (and given again by a reconnect) but cuts use the fixed thresholds.
    // Throws AudioError, or AudioEngineError when the engine does not start.
    void startRecording(double chunkDuration, float silenceThreshold, ChunkCallback onChunkReady);
    // Keeps capturing for the 0.45 s grace, then stops the engine; the future (finished on the
    // main thread) holds the samples not yet cut into a chunk, or none.
    QFuture<std::optional<std::vector<float>>> stopRecording();
    // Null once a reconnect has the capture recording again, else the last attempt's error.
    using ReconnectFinished = std::function<void(std::exception_ptr failure)>;
    // Rebuilds the capture on the current default input while recording: three attempts, whose
    // waits (up to 3.9 s in all) run on timers, so the main thread goes on with its events.
    // `finished` is called once, on the main thread, with the outcome; never by a call that starts
    // no reconnect (idle, or one already running), nor for a reconnect that a stop or the end of
    // the service cancels.
    void reconnect(ReconnectFinished finished);
    // A reconnect is between its attempts or waiting for the new input: nothing is being recorded.
    bool isReconnecting() const { return m_isReconnecting; }

    QString getCurrentInputDeviceName() const;
    bool isCurrentlyRecording() const { return m_isCurrentlyRecording.load(); }
    // The default input changed while idle: the next start rebuilds the engine.
    bool engineNeedsReset() const { return m_engineNeedsReset; }

    // Set once by the owner; called on the main thread.
    std::function<void()> onDeviceChanged;
    // Set once by the owner; called on the main thread when the input stopped delivering.
    std::function<void()> onInputStopped;

    // Guards the chunk state and the kept recording. After stopRecording() the owner takes the
    // kept recording and resets it (empty, false) while holding it.
    std::mutex lock;
    std::vector<float> retainedSessionSamples;
    bool retainedSessionExceededLimit = false;

private:
    void processBuffer(const AudioBufferView& buffer, double chunkDuration, float silenceThreshold,
                       const ChunkCallback& onChunkReady);
    bool convertToTarget(const AudioBufferView& buffer);
    void rebuildEngine();
    void startWatchdog();
    void stopWatchdog();
    void watchdogLoop(std::stop_token stop, std::uint64_t start);
    void deliveryStopped(std::uint64_t start);
    void startDeviceChangeListener();
    void stopDeviceChangeListener();
    void defaultInputChanged();
    void debouncedDeviceChange();
    void beginReconnectAttempt();
    void probeReconnectInput();
    void finishReconnect(std::exception_ptr failure);
    void cancelReconnect();

    std::shared_ptr<AudioEngine> m_engine;
    const Timings m_timings;
    std::unique_ptr<AudioConverter> m_converter;  // used by the tap thread only while tapped

    // Chunk state, under `lock`.
    std::vector<float> m_accumulatedSamples;
    double m_accumulatedDuration = 0;
    bool m_voiceDetected = false;
    double m_silenceDuration = 0;
    double m_silencePauseThreshold = 0.8;
    double m_minChunkDuration = 2.0;
    double m_maxChunkDuration = 12.0;
    bool m_retainFullSessionAudio = false;

    ChunkCallback m_onChunkReady;
    double m_lastChunkDuration = 2.0;
    float m_lastSilenceThreshold = 0.04f;
    std::atomic<bool> m_isCurrentlyRecording{false};
    std::uint64_t m_startCount = 0;  // main thread: tells a start's reports from a later one's
    bool m_isReconnecting = false;
    int m_reconnectAttempt = 0;
    ReconnectFinished m_reconnectFinished;
    bool m_engineNeedsReset = false;
    std::atomic<std::int64_t> m_lastBufferTime;  // steady-clock nanoseconds
    std::int64_t m_bufferLogCounter = 0;         // tap thread only
    std::vector<float> m_converted;              // tap thread only: reused for every buffer

    std::unique_ptr<QObject> m_mainThread;  // context of the main-thread work
    QTimer* m_reconnectDebounce = nullptr;  // child of m_mainThread: the pending device change
    QTimer* m_reconnectProbe = nullptr;     // child of m_mainThread: a new engine settling
    QTimer* m_reconnectBackoff = nullptr;   // child of m_mainThread: the pause before the next attempt
    std::jthread m_watchdog;
};
