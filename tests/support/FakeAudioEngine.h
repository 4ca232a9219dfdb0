#pragma once

#include "platform/AudioEngine.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A scripted audio engine. The test sets the input format (rate 0 = no input), queues formats for
// the coming format reads, makes starts fail, delivers buffers to the tap from whatever thread it
// calls deliver() on (not delivering is a stall), and announces default-input changes.
class FakeAudioEngine final : public AudioEngine
{
public:
    // --- script -----------------------------------------------------------------------------
    AudioInputFormat format{16000, 1};
    std::deque<AudioInputFormat> nextFormats;  // taken one per format read before `format`
    std::optional<std::string> startError;     // start() throws AudioEngineError with it
    QString deviceName = QStringLiteral("Fake Microphone");
    int nameStatus = 0;
    std::function<void()> onFormatRead;  // runs inside every inputFormat()

    // --- observation ------------------------------------------------------------------------
    int formatReads = 0;
    int starts = 0;
    int resets = 0;

    // --- AudioEngine ------------------------------------------------------------------------
    AudioInputFormat inputFormat() override
    {
        ++formatReads;
        if (onFormatRead)
            onFormatRead();
        std::lock_guard guard(m_mutex);
        if (!nextFormats.empty()) {
            m_bound = nextFormats.front();
            nextFormats.pop_front();
        } else {
            m_bound = format;
        }
        return m_bound;
    }
    void installTap(std::uint32_t bufferFrames, TapBlock block) override
    {
        std::lock_guard tapGuard(m_tapMutex);
        std::lock_guard guard(m_mutex);
        m_tapFrames = bufferFrames;
        m_tap = std::move(block);
    }
    void removeTap() override
    {
        std::lock_guard tapGuard(m_tapMutex);
        std::lock_guard guard(m_mutex);
        m_tap = nullptr;
    }
    void start() override
    {
        ++starts;
        if (startError)
            throw AudioEngineError(*startError);
        std::lock_guard guard(m_mutex);
        m_running = true;
    }
    void stop() override
    {
        std::lock_guard tapGuard(m_tapMutex);
        std::lock_guard guard(m_mutex);
        m_running = false;
    }
    void reset() override
    {
        ++resets;
        stop();
    }
    bool isRunning() const override
    {
        std::lock_guard guard(m_mutex);
        return m_running;
    }
    AudioDeviceLookup defaultInputName() override
    {
        return {nameStatus, nameStatus == 0 ? deviceName : QString()};
    }
    void setDefaultInputChangeHandler(std::function<void()> handler) override
    {
        std::lock_guard guard(m_handlerMutex);
        m_changeHandler = std::move(handler);
    }

    // --- driving ----------------------------------------------------------------------------
    bool hasTap() const
    {
        std::lock_guard guard(m_mutex);
        return bool(m_tap);
    }
    std::uint32_t tapFrames() const
    {
        std::lock_guard guard(m_mutex);
        return m_tapFrames;
    }

    // Hands interleaved frames in the bound format to the tap; false when nothing is tapped or
    // the engine is not running (the buffer is lost, as with a real device).
    bool deliver(const std::vector<float>& interleaved)
    {
        std::lock_guard tapGuard(m_tapMutex);
        AudioBufferView view;
        TapBlock tap;
        {
            std::lock_guard guard(m_mutex);
            if (!m_tap || !m_running)
                return false;
            tap = m_tap;
            view = {interleaved.data(), interleaved.size() / std::max(1u, m_bound.channels),
                    m_bound.channels, m_bound.sampleRate};
        }
        tap(view);
        return true;
    }
    // One buffer of `frames` frames whose every sample has magnitude `level` (signs alternate,
    // so the level is exactly the buffer's RMS).
    bool deliverLevel(float level, std::size_t frames = 4096)
    {
        std::size_t channels;
        {
            std::lock_guard guard(m_mutex);
            channels = std::max(1u, m_bound.channels);
        }
        std::vector<float> samples(frames * channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / channels) % 2 ? -level : level;
        return deliver(samples);
    }

    // The system's default input changed (called like the backend would, off the main thread
    // or on it).
    void changeDefaultInput()
    {
        std::lock_guard guard(m_handlerMutex);
        if (m_changeHandler)
            m_changeHandler();
    }

private:
    mutable std::mutex m_mutex;
    std::mutex m_tapMutex;  // held across a tap call, so removeTap() waits for it
    std::mutex m_handlerMutex;
    AudioInputFormat m_bound;
    TapBlock m_tap;
    std::uint32_t m_tapFrames = 0;
    bool m_running = false;
    std::function<void()> m_changeHandler;
};
