#include "engine/Recognizer.h"

#include "engine/EngineError.h"
#include "engine/Model.h"
#include "engine/RunState.h"
#include "engine/ThreadPool.h"
#include "engine/WindowDecoder.h"

#include <cmath>
#include <new>

namespace whisper {

namespace {

// Runs a public entry point so that only EngineError leaves it.
template<typename Body>
auto guarded(Body&& body) -> decltype(body())
{
    try {
        return body();
    } catch (const EngineError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EngineError(EngineError::Kind::OutOfMemory, "out of memory");
    } catch (const std::exception& e) {
        throw EngineError(EngineError::Kind::Internal, e.what());
    }
}

std::function<void()> abortCheck(const DecodingOptions& options)
{
    return [&options] {
        if (options.shouldAbort && options.shouldAbort())
            throw EngineError(EngineError::Kind::Aborted, "transcription aborted");
    };
}

void checkSamples(const std::vector<float>& samples)
{
    for (float s : samples) {
        if (!std::isfinite(s))
            throw EngineError(EngineError::Kind::InvalidArgument, "audio holds a sample that is not a finite number");
    }
}

void checkOptions(const DecodingOptions& o)
{
    const auto invalid = [](const char* what) { throw EngineError(EngineError::Kind::InvalidArgument, what); };
    if (!(o.temperature >= 0.0f) || !(o.temperatureIncrement >= 0.0f))
        invalid("temperatures must not be negative");
    if (o.maxFallbacks < 0)
        invalid("maxFallbacks must not be negative");
    if (o.topK < 1 || o.topK > 64)
        invalid("topK must be between 1 and 64");
    if (o.maxTokensPerWindow < 1)
        invalid("maxTokensPerWindow must be at least 1");
    if (!(o.windowClipTime >= 0.0f))
        invalid("windowClipTime must not be negative");
}

} // namespace

Recognizer::Recognizer(std::shared_ptr<const Model> model)
    : m_model(std::move(model))
{
    if (!m_model)
        throw EngineError(EngineError::Kind::InvalidArgument, "a recognizer needs a model");
    guarded([&] {
        m_state = std::make_unique<RunState>(*m_model, ThreadPool::shared());
        m_decoder = std::make_unique<WindowDecoder>(m_model->vocabulary(), m_model->hyperParameters().nTextCtx);
    });
}

Recognizer::~Recognizer() = default;

std::vector<int> Recognizer::prompt(const std::string& language) const
{
    const Vocabulary& v = m_model->vocabulary();
    const SpecialTokens& s = v.special();
    const auto languageToken = v.languageToken(language);
    if (!languageToken)
        throw EngineError(EngineError::Kind::InvalidArgument, "unknown language code \"" + language + "\"");
    if (!v.isMultilingual())
        return {s.startOfTranscript, s.noTimestamps};
    return {s.startOfTranscript, *languageToken, s.transcribe, s.noTimestamps};
}

std::vector<Segment> Recognizer::transcribe(const std::vector<float>& samples, const DecodingOptions& options)
{
    return guarded([&] {
        checkOptions(options);
        checkSamples(samples);
        const std::vector<int> tokens = prompt(options.language);
        const auto checkAbort = abortCheck(options);
        MelSpectrogram& mel = m_state->mel();
        mel.compute(samples);

        std::vector<Segment> segments;
        std::mt19937_64 random(options.seed);
        const std::size_t frames = mel.frames();
        const auto clipFrames = static_cast<std::size_t>(options.windowClipTime * 100.0f);
        for (std::size_t seek = 0; seek < frames;) {
            if (seek > 0 && frames - seek <= clipFrames)
                break;
            const std::size_t count = std::min<std::size_t>(MelSpectrogram::kWindowFrames, frames - seek);
            mel.window(seek, count, m_state->windowMel().data());
            m_state->encode(m_state->windowMel(), checkAbort);
            Segment segment = m_decoder->decode(*m_state, tokens, options, random, checkAbort);
            segment.startSeconds = static_cast<double>(seek) / 100.0;
            segment.endSeconds = static_cast<double>(seek + count) / 100.0;
            if (!segment.silent || options.keepSilentWindows)
                segments.push_back(std::move(segment));
            seek += count;
        }
        return segments;
    });
}

std::vector<int> Recognizer::greedyTokens(const std::vector<float>& samples, const std::string& language, int maxTokens)
{
    return guarded([&] {
        checkSamples(samples);
        if (maxTokens < 1)
            throw EngineError(EngineError::Kind::InvalidArgument, "maxTokens must be at least 1");
        const std::vector<int> tokens = prompt(language);
        const std::vector<float> mel = logMelWindow(samples);
        m_state->encode(mel, [] {});
        return m_decoder->greedy(*m_state, tokens, maxTokens, true, [] {});
    });
}

std::vector<float> Recognizer::logMelWindow(const std::vector<float>& samples)
{
    return guarded([&] {
        checkSamples(samples);
        MelSpectrogram& mel = m_state->mel();
        mel.compute(samples);
        std::vector<float> window(m_state->windowMel().size());
        mel.window(0, MelSpectrogram::kWindowFrames, window.data());
        return window;
    });
}

std::span<const float> Recognizer::encode(std::span<const float> mel)
{
    return guarded([&] { return m_state->encode(mel, [] {}); });
}

std::span<const float> Recognizer::prefill(std::span<const int> tokens)
{
    return guarded([&] { return m_state->prefill(tokens); });
}

std::span<const float> Recognizer::decodeStep(int token)
{
    return guarded([&] { return m_state->step(token); });
}

float Recognizer::noSpeechProbability() const
{
    return m_state->noSpeechProbability();
}

} // namespace whisper
