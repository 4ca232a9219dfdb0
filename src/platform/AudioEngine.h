#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

// The sample rate and channel count of the input. A rate of 0 means there is no input (no server,
// no default source).
struct AudioInputFormat
{
    double sampleRate = 0;
    unsigned channels = 0;
};

// One tap buffer: interleaved 32-bit float frames in the input format. Valid only during the tap
// call.
struct AudioBufferView
{
    const float* samples = nullptr;
    std::size_t frames = 0;
    unsigned channels = 0;
    double sampleRate = 0;
};

// Result of looking up the default input: status 0 and its name, or the backend's error code.
struct AudioDeviceLookup
{
    int status = 0;
    QString name;
};

// The engine could not start capturing; the message says why.
class AudioEngineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Capture from the system's default input, in the input's own rate and channel layout.
//
// The engine binds to the default input when its format is read (or at start) and stays on that
// input until reset(); reset() returns it to the state of a freshly created engine, so the next
// format read or start sees the default input of that moment.
//
// Threads: every call but the tap and the change handler comes from one controlling thread. The
// tap block runs on the engine's own thread; removeTap() and stop() return only once no tap call
// is running or can start. Neither the tap nor the change handler may call back into the engine.
class AudioEngine
{
public:
    using TapBlock = std::function<void(const AudioBufferView&)>;

    virtual ~AudioEngine() = default;

    // Format of the bound input (binding to the current default input first if unbound).
    virtual AudioInputFormat inputFormat() = 0;
    // Delivers buffers of exactly bufferFrames frames to block while running; replaces any
    // installed tap.
    virtual void installTap(std::uint32_t bufferFrames, TapBlock block) = 0;
    virtual void removeTap() = 0;
    // Throws AudioEngineError when capture cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;
    virtual bool isRunning() const = 0;

    // The current default input's human-readable name (empty when it cannot be read).
    virtual AudioDeviceLookup defaultInputName() = 0;
    // Called on the engine's thread whenever the system's default input changes, and when the
    // system suspends, moves or ends the recording stream (its input is gone all the same); an
    // empty function removes the handler. After this returns, no call of the old handler is
    // running.
    virtual void setDefaultInputChangeHandler(std::function<void()> handler) = 0;

    // The desktop's audio system (PulseAudio, or PipeWire's PulseAudio server).
    static std::shared_ptr<AudioEngine> createSystem();
};
