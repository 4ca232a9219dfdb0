#include "platform/linux/PulseAudioEngine.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <cstring>

namespace {

// How long the server may take to connect or to answer before it counts as absent. A working
// server answers in milliseconds; one that is stopped or hung never does, and the caller (the
// interface thread) must get its answer well within the 2 s in which a quit has to end the program.
constexpr pa_usec_t kServerTimeout = PA_USEC_PER_SEC;

class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

bool contextUsable(pa_context_state_t state)
{
    return state == PA_CONTEXT_READY;
}

bool contextSettled(pa_context_state_t state)
{
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool isMonitor(const pa_source_info& source)
{
    return source.monitor_of_sink != PA_INVALID_INDEX;
}

}  // namespace

PulseAudioEngine::PulseAudioEngine()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return;
    }
    // Connect now, so the default source is followed from the start.
    LoopLock guard(m_loop);
    ensureContext();
}

PulseAudioEngine::~PulseAudioEngine()
{
    if (!m_loop)
        return;
    {
        LoopLock guard(m_loop);
        disconnectStream();
        m_tap = nullptr;
        m_changeHandler = nullptr;
        releaseContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// --- connection -------------------------------------------------------------------------------

// The callbacks go first, so none fires for a context being dropped.
void PulseAudioEngine::releaseContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

bool PulseAudioEngine::ensureContext()
{
    if (!m_loop) {
        m_lastError = PA_ERR_INTERNAL;
        return false;
    }
    if (m_context) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (contextUsable(state)) {
            // A connection that became ready only after an earlier call gave up waiting for it.
            if (!m_contextWasReady)
                contextBecameReady();
            return true;
        }
        // A server that let a wait run out is not waited for again until it has answered: its
        // connection goes on in the background.
        if (m_serverUnanswered && !contextSettled(state)) {
            m_lastError = PA_ERR_TIMEOUT;
            return false;
        }
    }
    if (!connectContext())
        return false;
    if (!waitUntil([this] { return contextSettled(pa_context_get_state(m_context)); })) {
        m_serverUnanswered = true;
        m_lastError = PA_ERR_TIMEOUT;
        return false;
    }
    if (!contextUsable(pa_context_get_state(m_context))) {
        m_lastError = pa_context_errno(m_context);
        if (m_lastError == 0)
            m_lastError = PA_ERR_CONNECTIONREFUSED;
        return false;
    }
    contextBecameReady();
    return true;
}

bool PulseAudioEngine::connectContext()
{
    releaseContext();
    m_contextWasReady = false;
    m_knowsDefaultSource = false;

    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Murmora");
    if (!m_context) {
        m_lastError = PA_ERR_INTERNAL;
        return false;
    }
    pa_context_set_state_callback(m_context, &PulseAudioEngine::contextStateChanged, this);
    // No autospawn: a desktop without a running sound server has no input; we start no daemon.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_lastError = pa_context_errno(m_context);
        return false;
    }
    return true;
}

bool PulseAudioEngine::waitUntil(const std::function<bool()>& settled)
{
    struct Deadline
    {
        pa_threaded_mainloop* loop;
        bool passed = false;
    } deadline{m_loop};
    pa_time_event* timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + kServerTimeout,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
            auto* d = static_cast<Deadline*>(userdata);
            d->passed = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    if (!timer)
        return settled();  // without a deadline there is no wait
    while (!deadline.passed && !settled())
        pa_threaded_mainloop_wait(m_loop);
    pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return settled();
}

void PulseAudioEngine::abandonUnansweredServer()
{
    disconnectStream();
    m_serverUnanswered = true;
    connectContext();
    m_lastError = PA_ERR_TIMEOUT;
}

void PulseAudioEngine::contextBecameReady()
{
    m_contextWasReady = true;
    m_serverUnanswered = false;
    pa_context_set_subscribe_callback(m_context, &PulseAudioEngine::contextEvent, this);
    if (pa_operation* op = pa_context_subscribe(
            m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
            nullptr, nullptr))
        pa_operation_unref(op);
    followDefaultSource();
}

void PulseAudioEngine::contextStateChanged(pa_context* context, void* selfPointer)
{
    auto* self = static_cast<PulseAudioEngine*>(selfPointer);
    pa_threaded_mainloop_signal(self->m_loop, 0);
    const pa_context_state_t state = pa_context_get_state(context);
    if (!PA_CONTEXT_IS_GOOD(state) && self->m_contextWasReady) {
        // The server went away: so did the default input.
        self->m_contextWasReady = false;
        self->m_knowsDefaultSource = false;
        self->m_defaultSource.clear();
        self->announceDefaultInputChange();
    }
}

bool PulseAudioEngine::waitFor(pa_operation* operation)
{
    if (!operation) {
        m_lastError = m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL;
        return false;
    }
    if (!waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; })) {
        // The answer must not reach a caller that has gone.
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        abandonUnansweredServer();
        return false;
    }
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    if (!done)
        m_lastError = m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL;
    return done;
}

bool PulseAudioEngine::queryDefaultSource(SourceInfo& info, bool& haveDefault)
{
    haveDefault = false;
    if (!ensureContext())
        return false;

    struct Query
    {
        PulseAudioEngine* self;
        std::string defaultName;
        SourceInfo* info;
        bool found = false;
    } query{this, {}, &info};

    auto serverInfo = [](pa_context*, const pa_server_info* server, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (server && server->default_source_name)
            q->defaultName = server->default_source_name;
        pa_threaded_mainloop_signal(q->self->m_loop, 0);
    };
    if (!waitFor(pa_context_get_server_info(m_context, serverInfo, &query)))
        return false;
    if (query.defaultName.empty())
        return true;
    haveDefault = true;

    auto sourceInfo = [](pa_context*, const pa_source_info* source, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (eol == 0 && source) {
            q->found = true;
            q->info->name = source->name ? source->name : "";
            q->info->description = source->description ? source->description : "";
            // A monitor records what the desktop plays: it is never the microphone, so it offers
            // no input format.
            if (!isMonitor(*source)) {
                q->info->format = {double(source->sample_spec.rate), source->sample_spec.channels};
                q->info->channelMap = source->channel_map;
            }
        }
        pa_threaded_mainloop_signal(q->self->m_loop, 0);
    };
    // A default naming a source that has just gone answers with an error: no usable input.
    const std::string name = query.defaultName;
    if (!waitFor(pa_context_get_source_info_by_name(m_context, name.c_str(), sourceInfo, &query))
        || !query.found) {
        info = SourceInfo{};
        info.name = name;
    }
    return true;
}

bool PulseAudioEngine::bindDefaultSource()
{
    if (m_bound)
        return true;
    SourceInfo info;
    bool haveDefault = false;
    if (!queryDefaultSource(info, haveDefault) || !haveDefault || info.format.sampleRate <= 0
        || info.format.channels == 0)
        return false;
    m_source = info;
    m_bound = true;
    return true;
}

// --- the default source -----------------------------------------------------------------------

void PulseAudioEngine::followDefaultSource()
{
    auto serverInfo = [](pa_context*, const pa_server_info* server, void* selfPointer) {
        static_cast<PulseAudioEngine*>(selfPointer)
            ->defaultSourceIs(server && server->default_source_name ? server->default_source_name : "");
    };
    if (pa_operation* op = pa_context_get_server_info(m_context, serverInfo, this))
        pa_operation_unref(op);
}

void PulseAudioEngine::defaultSourceIs(const char* name)
{
    const bool changed = m_knowsDefaultSource && m_defaultSource != name;
    m_defaultSource = name;
    m_knowsDefaultSource = true;
    if (changed)
        announceDefaultInputChange();
}

void PulseAudioEngine::announceDefaultInputChange()
{
    if (!m_changeHandler)
        return;
    try {
        m_changeHandler();
    } catch (...) {
        // Nothing may unwind through libpulse; the owner hears of the next change.
    }
}

void PulseAudioEngine::contextEvent(pa_context*, pa_subscription_event_type_t facilityAndType, std::uint32_t, void* selfPointer)
{
    const auto facility = facilityAndType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = facilityAndType & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // The server reports a new default; adding or removing a source can change it implicitly.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER
        || (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE))
        static_cast<PulseAudioEngine*>(selfPointer)->followDefaultSource();
}

// --- AudioEngine ------------------------------------------------------------------------------

AudioInputFormat PulseAudioEngine::inputFormat()
{
    if (!m_loop)
        return {};
    LoopLock guard(m_loop);
    return bindDefaultSource() ? m_source.format : AudioInputFormat{};
}

void PulseAudioEngine::installTap(std::uint32_t bufferFrames, TapBlock block)
{
    if (!m_loop)
        return;
    LoopLock guard(m_loop);
    m_tapFrames = bufferFrames > 0 ? bufferFrames : 1;
    m_tap = std::move(block);
    m_pending.clear();
}

void PulseAudioEngine::removeTap()
{
    if (!m_loop)
        return;
    LoopLock guard(m_loop);
    m_tap = nullptr;
    m_pending.clear();
}

void PulseAudioEngine::start()
{
    if (!m_loop)
        throw AudioEngineError("The PulseAudio main loop could not be started.");
    LoopLock guard(m_loop);
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        return;
    disconnectStream();
    if (!bindDefaultSource())
        throw AudioEngineError(std::string("No PulseAudio input: ")
                               + pa_strerror(m_lastError ? m_lastError : PA_ERR_NOENTITY));

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, std::uint32_t(m_source.format.sampleRate),
                              std::uint8_t(m_source.format.channels)};
    const pa_channel_map* map = pa_channel_map_compatible(&m_source.channelMap, &spec)
                                    ? &m_source.channelMap
                                    : nullptr;
    m_stream = pa_stream_new(m_context, "Dictation", &spec, map);
    if (!m_stream)
        throw AudioEngineError(std::string("Cannot create the recording stream: ")
                               + pa_strerror(pa_context_errno(m_context)));
    pa_stream_set_state_callback(m_stream, &PulseAudioEngine::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseAudioEngine::streamReadable, this);
    pa_stream_set_suspended_callback(m_stream, &PulseAudioEngine::streamSuspended, this);
    pa_stream_set_moved_callback(m_stream, &PulseAudioEngine::streamMoved, this);

    // Fragments of one tap buffer: data arrives in pieces of about the size the tap wants.
    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    attributes.tlength = std::uint32_t(-1);
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(m_tapFrames * pa_frame_size(&spec));
    // Stay on the chosen source: following the default is the service's decision.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(m_stream, m_source.name.c_str(), &attributes, flags) < 0) {
        const std::string reason = pa_strerror(pa_context_errno(m_context));
        disconnectStream();
        throw AudioEngineError("Cannot record from " + m_source.name + ": " + reason);
    }
    if (!waitUntil([this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; })) {
        const std::string source = m_source.name;
        abandonUnansweredServer();
        throw AudioEngineError("Cannot record from " + source + ": the sound server does not answer");
    }
    if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        const std::string reason = pa_strerror(pa_context_errno(m_context));
        disconnectStream();
        throw AudioEngineError("Cannot record from " + m_source.name + ": " + reason);
    }
    m_streamRecording = true;
}

void PulseAudioEngine::stop()
{
    if (!m_loop)
        return;
    LoopLock guard(m_loop);
    disconnectStream();
}

void PulseAudioEngine::reset()
{
    if (!m_loop)
        return;
    LoopLock guard(m_loop);
    disconnectStream();
    m_bound = false;
    m_source = SourceInfo{};
}

bool PulseAudioEngine::isRunning() const
{
    if (!m_loop)
        return false;
    LoopLock guard(m_loop);
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

AudioDeviceLookup PulseAudioEngine::defaultInputName()
{
    if (!m_loop)
        return {PA_ERR_INTERNAL, {}};
    LoopLock guard(m_loop);
    SourceInfo info;
    bool haveDefault = false;
    if (!queryDefaultSource(info, haveDefault))
        return {m_lastError ? m_lastError : PA_ERR_UNKNOWN, {}};
    if (!haveDefault)
        return {PA_ERR_NOENTITY, {}};
    return {0, QString::fromStdString(info.description.empty() ? info.name : info.description)};
}

void PulseAudioEngine::setDefaultInputChangeHandler(std::function<void()> handler)
{
    if (!m_loop)
        return;
    LoopLock guard(m_loop);
    m_changeHandler = std::move(handler);
}

// --- the recording stream ---------------------------------------------------------------------

void PulseAudioEngine::disconnectStream()
{
    if (!m_stream)
        return;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
    m_streamRecording = false;
    m_pending.clear();
}

// The server ending, suspending or moving a recording stream takes its input away as surely as a
// change of the default source does, and is announced the same way.
void PulseAudioEngine::streamStateChanged(pa_stream* stream, void* selfPointer)
{
    auto* self = static_cast<PulseAudioEngine*>(selfPointer);
    pa_threaded_mainloop_signal(self->m_loop, 0);
    if (self->m_streamRecording && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        self->m_streamRecording = false;
        self->announceDefaultInputChange();
    }
}

void PulseAudioEngine::streamSuspended(pa_stream* stream, void* selfPointer)
{
    if (pa_stream_is_suspended(stream) == 1)
        static_cast<PulseAudioEngine*>(selfPointer)->announceDefaultInputChange();
}

void PulseAudioEngine::streamMoved(pa_stream*, void* selfPointer)
{
    static_cast<PulseAudioEngine*>(selfPointer)->announceDefaultInputChange();
}

void PulseAudioEngine::streamReadable(pa_stream*, std::size_t, void* selfPointer)
{
    static_cast<PulseAudioEngine*>(selfPointer)->readAvailable();
}

void PulseAudioEngine::readAvailable()
{
    while (m_stream && pa_stream_readable_size(m_stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(m_stream, &data, &bytes) < 0 || bytes == 0)
            break;
        const std::size_t count = bytes / sizeof(float);
        if (data) {
            const auto* samples = static_cast<const float*>(data);
            m_pending.insert(m_pending.end(), samples, samples + count);
        } else {
            m_pending.insert(m_pending.end(), count, 0.0f);  // a hole: keep the timeline
        }
        pa_stream_drop(m_stream);
    }

    const unsigned channels = m_source.format.channels;
    const std::size_t bufferSamples = std::size_t(m_tapFrames) * channels;
    if (!m_tap) {
        m_pending.clear();
        return;
    }
    std::size_t offset = 0;
    while (m_tap && m_pending.size() - offset >= bufferSamples) {
        const AudioBufferView view{m_pending.data() + offset, m_tapFrames, channels,
                                   m_source.format.sampleRate};
        try {
            m_tap(view);
        } catch (...) {
            // Nothing may unwind through libpulse; a failing buffer is lost.
        }
        offset += bufferSamples;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(offset));
}

std::shared_ptr<AudioEngine> AudioEngine::createSystem()
{
    return std::make_shared<PulseAudioEngine>();
}
