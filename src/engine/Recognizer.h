#pragma once

#include "engine/DecodingOptions.h"
#include "engine/Segment.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace whisper {

class Model;
class RunState;
class WindowDecoder;

// Speech recognition with one Model: audio in (16 kHz mono floats in [-1, 1]), text out.
//
// A Recognizer holds the per-run state (mel buffers, encoder activations, key/value caches,
// scratch), allocated once when it is made, so decoding allocates nothing per token.
//
// Threads: one call at a time per Recognizer (it is not safe to call from two threads at once);
// several Recognizers may share a Model and run concurrently. The heavy work of every call is
// spread over the engine's one worker pool, sized to the machine's cores; the calling thread
// takes part. Every public function throws only EngineError.
class Recognizer
{
public:
    // Throws EngineError (InvalidArgument) when model is null.
    explicit Recognizer(std::shared_ptr<const Model> model);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    const Model& model() const { return *m_model; }

    // Transcribes the audio window after window (30 s each), with temperature fallback and the
    // thresholds of `options`. Returns one segment per window that is not silence; empty audio
    // gives no segments.
    std::vector<Segment> transcribe(const std::vector<float>& samples, const DecodingOptions& options = {});

    // The tokens of the first window decoded greedily: prompt [start of transcript, language
    // and transcribe (multilingual models only), no timestamps]; at each step every id above end
    // of text is suppressed, at the first step also the space token (220) and end of text; the
    // highest logit wins; stops at end of text (not returned) or after maxTokens. No fallback,
    // no thresholds.
    std::vector<int> greedyTokens(const std::vector<float>& samples, const std::string& language = "en",
                                  int maxTokens = 224);

    // --- Single steps, for tests and benchmarks ---

    // The normalised log-mel spectrogram of the first window: nMels rows of 3000 frames.
    std::vector<float> logMelWindow(const std::vector<float>& samples);
    // Runs the encoder on one window's mel (nMels x 3000) and prepares the cross-attention keys
    // and values; returns the encoder output, 1500 rows of the model width.
    std::span<const float> encode(std::span<const float> mel);
    // Starts decoding after encode(): runs all tokens in one pass (the key/value cache is reset)
    // and returns the logits (n_vocab values) of the last one.
    std::span<const float> prefill(std::span<const int> tokens);
    // Appends one token to the decoded sequence and returns its logits.
    std::span<const float> decodeStep(int token);
    // The no-speech probability of the last prefill: softmax of the unfiltered logits at the
    // start-of-transcript position.
    float noSpeechProbability() const;

private:
    std::vector<int> prompt(const std::string& language) const;

    std::shared_ptr<const Model> m_model;
    std::unique_ptr<RunState> m_state;
    std::unique_ptr<WindowDecoder> m_decoder;
};

} // namespace whisper
