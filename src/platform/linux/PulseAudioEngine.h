#pragma once

#include "platform/AudioEngine.h"

#include <pulse/channelmap.h>
#include <pulse/def.h>

#include <functional>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// Capture of the server's default source through libpulse's asynchronous API on a threaded main
// loop (PulseAudio, or PipeWire's PulseAudio server). Records 32-bit float at the source's own rate
// and channel layout and hands the tap whole buffers on the main loop's thread. The connection to
// the server is made at creation and again by the next call after the server went away; it follows
// the default source through the server's change events. Monitors of outputs are never taken as
// the input. Every wait for the server ends after a second; a server that let one run out is not
// waited for again until its new connection, made in the background, is ready.
class PulseAudioEngine final : public AudioEngine
{
public:
    PulseAudioEngine();
    ~PulseAudioEngine() override;

    PulseAudioEngine(const PulseAudioEngine&) = delete;
    PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

    AudioInputFormat inputFormat() override;
    void installTap(std::uint32_t bufferFrames, TapBlock block) override;
    void removeTap() override;
    void start() override;
    void stop() override;
    void reset() override;
    bool isRunning() const override;
    AudioDeviceLookup defaultInputName() override;
    void setDefaultInputChangeHandler(std::function<void()> handler) override;

private:
    struct SourceInfo
    {
        std::string name;
        std::string description;
        AudioInputFormat format;
        pa_channel_map channelMap{};
    };

    // All of these run with the main loop locked.
    bool ensureContext();
    bool connectContext();  // starts connecting, without waiting
    // Waits until `settled` holds or the server's time to answer has run out; true when settled.
    bool waitUntil(const std::function<bool()>& settled);
    // After a wait ran out: drops the stream and the connection and connects anew in the background.
    void abandonUnansweredServer();
    void contextBecameReady();
    void releaseContext();
    bool waitFor(struct pa_operation* operation);
    bool queryDefaultSource(SourceInfo& info, bool& haveDefault);
    bool bindDefaultSource();
    void disconnectStream();
    void readAvailable();
    void followDefaultSource();
    void defaultSourceIs(const char* name);
    void announceDefaultInputChange();

    static void contextStateChanged(pa_context* context, void* self);
    static void contextEvent(pa_context* context, pa_subscription_event_type_t facilityAndType, std::uint32_t index,
                             void* self);
    static void streamStateChanged(pa_stream* stream, void* self);
    static void streamReadable(pa_stream* stream, std::size_t bytes, void* self);
    static void streamSuspended(pa_stream* stream, void* self);
    static void streamMoved(pa_stream* stream, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_contextWasReady = false;
    bool m_serverUnanswered = false;  // a wait ran out and the server has not been ready since
    int m_lastError = 0;

    pa_stream* m_stream = nullptr;
    bool m_streamRecording = false;  // the stream reached the ready state and is ours to record
    bool m_bound = false;
    SourceInfo m_source;

    TapBlock m_tap;
    std::uint32_t m_tapFrames = 4096;
    std::vector<float> m_pending;  // recorded samples not yet handed over as a whole buffer

    std::function<void()> m_changeHandler;
    std::string m_defaultSource;
    bool m_knowsDefaultSource = false;
};
