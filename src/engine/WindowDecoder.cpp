#include "engine/WindowDecoder.h"

#include "engine/CompressionRatio.h"
#include "engine/EngineError.h"
#include "engine/TokenScorer.h"
#include "engine/Vocabulary.h"

#include <algorithm>
#include <cmath>

namespace whisper {

namespace {

constexpr int kBlankToken = 220; // " "

} // namespace

WindowDecoder::WindowDecoder(const Vocabulary& vocabulary, int contextLength)
    : m_vocabulary(vocabulary)
    , m_vocabSize(vocabulary.size())
    , m_endOfText(vocabulary.special().endOfText)
    , m_contextLength(contextLength)
    , m_promptLogits(static_cast<std::size_t>(vocabulary.size()))
    , m_work(static_cast<std::size_t>(vocabulary.size()))
{
    m_tokens.reserve(static_cast<std::size_t>(contextLength));
}

int WindowDecoder::pick(float temperature, int topK, std::mt19937_64& random) const
{
    if (temperature <= 0.0f)
        return static_cast<int>(std::max_element(m_work.begin(), m_work.end()) - m_work.begin());

    // Draw from the topK most likely candidates with probabilities softmax(logit / temperature).
    const int k = std::min(topK, m_vocabSize);
    int ids[64];
    float values[64];
    int held = 0;
    for (int i = 0; i < m_vocabSize; ++i) {
        const float v = m_work[static_cast<std::size_t>(i)];
        if (held == k && v <= values[held - 1])
            continue;
        int at = held < k ? held++ : k - 1;
        while (at > 0 && values[at - 1] < v) {
            values[at] = values[at - 1];
            ids[at] = ids[at - 1];
            --at;
        }
        values[at] = v;
        ids[at] = i;
    }
    float weights[64];
    float total = 0.0f;
    for (int i = 0; i < held; ++i) {
        weights[i] = std::isfinite(values[i]) ? std::exp((values[i] - values[0]) / temperature) : 0.0f;
        total += weights[i];
    }
    float u = std::uniform_real_distribution<float>(0.0f, total)(random);
    for (int i = 0; i < held; ++i) {
        if (u < weights[i])
            return ids[i];
        u -= weights[i];
    }
    return ids[0];
}

WindowDecoder::Attempt WindowDecoder::run(TokenScorer& scorer, int promptLength, float temperature,
                                          const DecodingOptions& options, bool stopOnWeakStart,
                                          std::mt19937_64& random, const std::function<void()>& checkAbort)
{
    Attempt attempt;
    m_tokens.clear();
    scorer.truncate(promptLength);
    const int maxTokens = options.maxTokensPerWindow;
    const auto suppressedFrom = static_cast<std::size_t>(m_endOfText + 1); // specials and timestamps
    for (int s = 0; s < maxTokens; ++s) {
        checkAbort();
        const float* logits = s == 0 ? m_promptLogits.data() : scorer.step(m_tokens.back()).data();
        std::copy_n(logits, m_work.size(), m_work.begin());
        std::fill(m_work.begin() + static_cast<std::ptrdiff_t>(suppressedFrom), m_work.end(), -INFINITY);
        if (s == 0 && options.suppressBlank) {
            m_work[kBlankToken] = -INFINITY;
            m_work[static_cast<std::size_t>(m_endOfText)] = -INFINITY;
        }
        float max = -INFINITY;
        for (float v : m_work)
            max = std::max(max, v);
        double sum = 0.0;
        for (float v : m_work)
            sum += std::exp(static_cast<double>(v - max));
        const float logSumExp = max + static_cast<float>(std::log(sum));

        const int token = pick(temperature, std::clamp(options.topK, 1, 64), random);
        const float logProb = m_work[static_cast<std::size_t>(token)] - logSumExp;
        attempt.sumLogProb += logProb;
        if (s == 0)
            attempt.firstLogProb = logProb;
        if (token == m_endOfText)
            break;
        m_tokens.push_back(token);
        if (s == 0 && stopOnWeakStart && logProb < options.firstTokenLogProbThreshold)
            break;
        if (promptLength + s + 1 > m_contextLength)
            break;
    }
    return attempt;
}

Segment WindowDecoder::decode(TokenScorer& scorer, std::span<const int> prompt, const DecodingOptions& options,
                              std::mt19937_64& random, const std::function<void()>& checkAbort)
{
    const auto logits = scorer.prefill(prompt);
    std::copy(logits.begin(), logits.end(), m_promptLogits.begin());
    const float noSpeech = scorer.noSpeechProbability();
    const int promptLength = static_cast<int>(prompt.size());

    Segment segment;
    segment.noSpeechProbability = noSpeech;
    // Silence is judged on the average of a whole attempt, so a window that may be silent is not
    // cut short after a weak first token: one token's score would decide that speech is silence.
    const bool maybeSilent = noSpeech > options.noSpeechThreshold;
    float temperature = options.temperature;
    for (int attemptIndex = 0;; ++attemptIndex) {
        const bool last = attemptIndex >= options.maxFallbacks;
        const Attempt attempt = run(scorer, promptLength, temperature, options, !last && !maybeSilent, random,
                                    checkAbort);
        segment.tokens.assign(m_tokens.begin(), m_tokens.end());
        segment.text = m_vocabulary.decode(segment.tokens);
        segment.temperature = temperature;
        segment.avgLogProb = attempt.sumLogProb / static_cast<float>(m_tokens.size() + 1);
        segment.compressionRatio = compressionRatio(segment.text);

        bool fallback = attempt.firstLogProb < options.firstTokenLogProbThreshold
            || segment.compressionRatio > options.compressionRatioThreshold
            || segment.avgLogProb < options.logProbThreshold;
        if (noSpeech > options.noSpeechThreshold && segment.avgLogProb < options.logProbThreshold)
            fallback = false; // silence: another temperature will not find words
        if (!fallback || last)
            break;
        temperature += options.temperatureIncrement;
    }
    segment.silent = noSpeech > options.noSpeechThreshold && !(segment.avgLogProb > options.logProbThreshold);
    if (segment.silent) {
        segment.text.clear();
        segment.tokens.clear();
    }
    return segment;
}

std::vector<int> WindowDecoder::greedy(TokenScorer& scorer, std::span<const int> prompt, int maxTokens,
                                       bool suppressBlank, const std::function<void()>& checkAbort)
{
    const auto logits = scorer.prefill(prompt);
    std::copy(logits.begin(), logits.end(), m_promptLogits.begin());
    DecodingOptions options;
    options.maxTokensPerWindow = maxTokens;
    options.suppressBlank = suppressBlank;
    std::mt19937_64 unused;
    run(scorer, static_cast<int>(prompt.size()), 0.0f, options, false, unused, checkAbort);
    return m_tokens;
}

} // namespace whisper
