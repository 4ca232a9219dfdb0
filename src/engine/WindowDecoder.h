#pragma once

#include "engine/DecodingOptions.h"
#include "engine/Segment.h"

#include <functional>
#include <random>
#include <span>
#include <vector>

namespace whisper {

class TokenScorer;
class Vocabulary;

// Decodes one window from its prompt: temperature 0 first, then sampled fallbacks while the
// result fails a quality threshold. Buffers are sized once, so no step allocates.
class WindowDecoder
{
public:
    WindowDecoder(const Vocabulary& vocabulary, int contextLength);

    // The accepted attempt of the window (times left at 0). `checkAbort` throws to stop.
    Segment decode(TokenScorer& scorer, std::span<const int> prompt, const DecodingOptions& options,
                   std::mt19937_64& random, const std::function<void()>& checkAbort);

    // Greedy tokens after the prompt, without thresholds or fallback.
    std::vector<int> greedy(TokenScorer& scorer, std::span<const int> prompt, int maxTokens, bool suppressBlank,
                            const std::function<void()>& checkAbort);

private:
    struct Attempt
    {
        float sumLogProb = 0.0f;
        float firstLogProb = 0.0f;
    };
    // Samples up to maxTokens tokens into m_tokens. With stopOnWeakStart, a first token below
    // the threshold ends the attempt at once (it will be redone at a higher temperature).
    Attempt run(TokenScorer& scorer, int promptLength, float temperature, const DecodingOptions& options,
                bool stopOnWeakStart, std::mt19937_64& random, const std::function<void()>& checkAbort);
    int pick(float temperature, int topK, std::mt19937_64& random) const;

    const Vocabulary& m_vocabulary;
    int m_vocabSize;
    int m_endOfText;
    int m_contextLength;
    std::vector<float> m_promptLogits;
    std::vector<float> m_work;
    std::vector<int> m_tokens;
    std::vector<int> m_topIds;
    std::vector<float> m_topWeights;
};

} // namespace whisper
