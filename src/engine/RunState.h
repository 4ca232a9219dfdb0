#pragma once

#include "engine/Matmul.h"
#include "engine/MelSpectrogram.h"
#include "engine/TokenScorer.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace whisper {

class Model;
class ThreadPool;

// Everything one Recognizer computes with: the spectrogram, encoder activations, cross-attention
// keys and values, the decoder's key/value cache and scratch. Allocated once, up front.
class RunState final : public TokenScorer
{
public:
    RunState(const Model& model, ThreadPool& pool);

    MelSpectrogram& mel() { return m_mel; }
    std::vector<float>& windowMel() { return m_windowMel; }

    // Encodes one window (nMels x 3000) and fills the cross-attention keys and values.
    std::span<const float> encode(std::span<const float> mel, const std::function<void()>& checkAbort);

    std::span<const float> prefill(std::span<const int> tokens) override;
    std::span<const float> step(int token) override;
    void truncate(int length) override;
    float noSpeechProbability() const override { return m_noSpeech; }
    int contextLength() const override;

private:
    void encoderAttention(int layer);
    // Runs `count` tokens at positions m_length.. and leaves their final hidden states in m_dx.
    void decoderForward(const int* tokens, int count);
    void crossAttention(std::size_t layer, int count, float scale);
    void logitsOf(const int* rowIndices, int rows);

    const Model& m_model;
    ThreadPool& m_pool;
    int m_d, m_heads, m_textHeads, m_ctx, m_textCtx, m_vocab;
    MatmulScratch m_scratch;
    MelSpectrogram m_mel;
    std::vector<float> m_windowMel;

    // encoder
    std::vector<float> m_columns;   // im2col of the convolutions, then the MLP hidden layer
    std::vector<float> m_x, m_h;   // [ctx][d]
    // Queries, keys and values, [ctx][d] each, one after the other; the first convolution's
    // output ([2 * ctx][d]) uses the same space before them, and attention writes its result over
    // the queries it has read.
    std::vector<float> m_qkv;
    float* m_q = nullptr;
    float* m_k = nullptr;
    float* m_v = nullptr;
    std::vector<float> m_scores;    // per worker: query block x ctx
    // Cross-attention keys and values in f16, per layer and head: keys in blocks of positions
    // ([block][head width][kKeyBlock], the window padded to whole blocks), values
    // [position][head width]; each head's part is contiguous, read front to back by one task.
    std::vector<uint16_t> m_crossK, m_crossV;
    int m_paddedCtx = 0;
    std::vector<float> m_crossPartial; // [row][head][chunk]: max, sum, head width outputs

    // decoder
    std::vector<float> m_selfK, m_selfV; // [layer][textCtx][d]
    std::vector<float> m_dx, m_dh, m_dq, m_dattn, m_dmlp; // [prefill rows + 1][...]
    std::vector<float> m_logits;    // [2][vocab]
    int m_length = 0;
    float m_noSpeech = 0.0f;
};

} // namespace whisper
