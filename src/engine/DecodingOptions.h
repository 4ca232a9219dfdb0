#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace whisper {

// How Recognizer::transcribe decodes. The defaults are the program's dictation settings: the
// transcription task in a given language without language detection, no timestamps, greedy first
// and sampled fallbacks, and the usual quality thresholds.
struct DecodingOptions
{
    // Language code of the speech ("en", "hi", ...). Multilingual models are told it with the
    // language token; English-only models ignore it. An unknown code is an InvalidArgument error.
    std::string language = "en";

    // Temperature of the first attempt; 0 picks the most likely token at every step.
    float temperature = 0.0f;
    // Added to the temperature on each fallback.
    float temperatureIncrement = 0.2f;
    // Further attempts after the first one when a window's result fails a threshold below; the
    // result of the last attempt is kept whatever it scores.
    int maxFallbacks = 5;
    // Above temperature 0, a token is drawn from this many most likely candidates.
    int topK = 5;
    // Seed of the sampling generator, so runs repeat exactly.
    uint64_t seed = 0;

    // Sampled tokens per 30 s window at most (the decoder's context allows 224 after the prompt).
    int maxTokensPerWindow = 224;
    // Blank output is suppressed at the first sampled step (the space token and end of text).
    bool suppressBlank = true;

    // A window whose text compresses better than this (UTF-8 length / zlib length) repeats
    // itself and is decoded again at a higher temperature.
    float compressionRatioThreshold = 2.4f;
    // A window whose average token log-probability is below this is decoded again.
    float logProbThreshold = -1.0f;
    // A window whose first sampled token has a log-probability below this is decoded again.
    float firstTokenLogProbThreshold = -1.5f;
    // A window whose no-speech probability (at the start-of-transcript position, from the
    // unfiltered logits) is above this while its average log-probability is not above
    // logProbThreshold is silence: it is neither decoded again nor returned.
    float noSpeechThreshold = 0.6f;

    // After the first window, a remaining tail no longer than this many seconds is not decoded
    // (a fraction of a second of audio at the end of a window mostly yields invented words).
    // A recording shorter than one window is always decoded.
    float windowClipTime = 1.0f;

    // Return silent windows too, as segments with empty text and `silent` set (for diagnostics
    // and tests; dictation leaves it off).
    bool keepSilentWindows = false;

    // Asked between layers and decoding steps; returning true stops the call with an
    // EngineError of kind Aborted. Called on the calling thread.
    std::function<bool()> shouldAbort;
};

} // namespace whisper
