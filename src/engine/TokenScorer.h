#pragma once

#include <span>

namespace whisper {

// The decoder as the decoding loop sees it: logits for a growing token sequence.
class TokenScorer
{
public:
    virtual ~TokenScorer() = default;
    // Resets the sequence to `tokens` and returns the logits after its last token.
    virtual std::span<const float> prefill(std::span<const int> tokens) = 0;
    // Appends a token and returns the logits after it.
    virtual std::span<const float> step(int token) = 0;
    // Drops every token after the first `length` (the prompt stays cached).
    virtual void truncate(int length) = 0;
    // Softmax probability of the no-speech token at the first position of the last prefill.
    virtual float noSpeechProbability() const = 0;
    // Longest sequence the decoder can hold.
    virtual int contextLength() const = 0;
};

} // namespace whisper
