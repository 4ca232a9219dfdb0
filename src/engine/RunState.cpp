#include "engine/RunState.h"

#include "engine/EngineError.h"
#include "engine/Kernels.h"
#include "engine/Model.h"
#include "engine/ModelWeights.h"
#include "engine/ThreadPool.h"

#include <algorithm>
#include <cmath>

namespace whisper {

namespace {

constexpr int kQueryBlock = 128; // encoder attention: query rows per task
constexpr int kPrefillRows = 32;  // decoder tokens per pass; a longer prefill takes several
// Cross attention splits the window's positions into up to this many ranges per head, so that
// a step has enough tasks for every thread; their partial sums merge afterwards.
constexpr int kMaxCrossChunks = 16;

std::size_t sz(int v)
{
    return static_cast<std::size_t>(v);
}

// out[i] = layerNorm(x[i]) for rows [0, rows), split over the pool.
void normRows(ThreadPool& pool, const float* x, const LayerNormWeights& ln, int rows, int d, float* out)
{
    pool.parallelFor(sz(rows), 32, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t i = begin; i < end; ++i)
            kernels::layerNorm(x + i * sz(d), ln.weight.data(), ln.bias.data(), d, out + i * sz(d));
    });
}

void addRows(ThreadPool& pool, float* y, const float* x, std::size_t count)
{
    pool.parallelFor(count, 16384, [&](std::size_t begin, std::size_t end, int) {
        kernels::add(y + begin, x + begin, static_cast<int>(end - begin));
    });
}

void geluRows(ThreadPool& pool, float* x, std::size_t count)
{
    pool.parallelFor(count, 16384, [&](std::size_t begin, std::size_t end, int) {
        kernels::gelu(x + begin, static_cast<int>(end - begin));
    });
}

} // namespace

RunState::RunState(const Model& model, ThreadPool& pool)
    : m_model(model)
    , m_pool(pool)
    , m_d(model.hyperParameters().nAudioState)
    , m_heads(model.hyperParameters().nAudioHead)
    , m_textHeads(model.hyperParameters().nTextHead)
    , m_ctx(model.hyperParameters().nAudioCtx)
    , m_textCtx(model.hyperParameters().nTextCtx)
    , m_vocab(model.hyperParameters().nVocab)
    , m_mel(model.melFilters(), model.hyperParameters().nMels, pool)
{
    const HyperParameters& h = model.hyperParameters();
    const std::size_t d = sz(m_d), ctx = sz(m_ctx), textCtx = sz(m_textCtx);
    const std::size_t frames = 2 * ctx;
    matmul::prepare(m_scratch, pool, 4 * d * d, 4 * m_d);
    m_windowMel.resize(sz(h.nMels) * MelSpectrogram::kWindowFrames);
    m_columns.resize(std::max({frames * sz(h.nMels) * 3, ctx * d * 3, ctx * d * 4}));
    m_x.resize(ctx * d);
    m_h.resize(ctx * d);
    m_qkv.resize(std::max(3 * ctx * d, frames * d));
    m_q = m_qkv.data();
    m_k = m_q + ctx * d;
    m_v = m_k + ctx * d;
    m_scores.resize(sz(pool.size()) * std::max<std::size_t>(sz(kQueryBlock) * ctx, textCtx));
    m_paddedCtx = (m_ctx + kernels::kKeyBlock - 1) / kernels::kKeyBlock * kernels::kKeyBlock;
    m_crossK.resize(sz(h.nTextLayer) * sz(m_paddedCtx) * d);
    m_crossV.resize(sz(h.nTextLayer) * sz(m_paddedCtx) * d);
    m_crossPartial.resize((sz(kPrefillRows) + 1) * sz(m_textHeads) * sz(kMaxCrossChunks) * (d / sz(m_textHeads) + 2));
    m_selfK.resize(sz(h.nTextLayer) * textCtx * d);
    m_selfV.resize(sz(h.nTextLayer) * textCtx * d);
    // One spare row keeps the first position's state while later prefill passes run.
    const std::size_t rows = sz(kPrefillRows) + 1;
    for (auto* v : {&m_dx, &m_dh, &m_dq, &m_dattn})
        v->resize(rows * d);
    m_dmlp.resize(rows * 4 * d);
    m_logits.resize(2 * sz(m_vocab));
}

int RunState::contextLength() const
{
    return m_textCtx;
}

std::span<const float> RunState::encode(std::span<const float> mel, const std::function<void()>& checkAbort)
{
    const HyperParameters& h = m_model.hyperParameters();
    const ModelWeights& w = m_model.weights();
    const int nMels = h.nMels;
    const int frames = 2 * m_ctx;
    const std::size_t d = sz(m_d);
    if (mel.size() != sz(nMels) * sz(frames))
        throw EngineError(EngineError::Kind::InvalidArgument, "encoder input must hold n_mels x 3000 values");

    // conv1: kernel 3, stride 1, padding 1, as a product of im2col rows [t][c * 3 + k] and the
    // kernel [d][c * 3 + k].
    const int k1 = nMels * 3;
    m_pool.parallelFor(sz(frames), 64, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t t = begin; t < end; ++t) {
            float* row = m_columns.data() + t * sz(k1);
            for (int c = 0; c < nMels; ++c) {
                const float* src = mel.data() + sz(c) * sz(frames);
                for (int k = 0; k < 3; ++k) {
                    const long s = static_cast<long>(t) + k - 1;
                    row[c * 3 + k] = s >= 0 && s < frames ? src[s] : 0.0f;
                }
            }
        }
    });
    matmul::gemmParallel(m_pool, frames, m_d, k1, m_columns.data(), k1, w.conv1Weight.data(), k1, true,
                         m_q, m_d);
    m_pool.parallelFor(sz(frames), 64, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t t = begin; t < end; ++t) {
            kernels::add(m_q + t * d, w.conv1Bias.data(), m_d);
            kernels::gelu(m_q + t * d, m_d);
        }
    });

    // conv2: kernel 3, stride 2, padding 1.
    const int k2 = m_d * 3;
    m_pool.parallelFor(sz(m_ctx), 32, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t t = begin; t < end; ++t) {
            float* row = m_columns.data() + t * sz(k2);
            for (int k = 0; k < 3; ++k) {
                const long s = 2 * static_cast<long>(t) + k - 1;
                const float* src = s >= 0 && s < frames ? m_q + sz(static_cast<int>(s)) * d : nullptr;
                for (int c = 0; c < m_d; ++c)
                    row[c * 3 + k] = src ? src[c] : 0.0f;
            }
        }
    });
    matmul::gemmParallel(m_pool, m_ctx, m_d, k2, m_columns.data(), k2, w.conv2Weight.data(), k2, true, m_x.data(),
                         m_d);
    m_pool.parallelFor(sz(m_ctx), 32, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t t = begin; t < end; ++t) {
            float* row = m_x.data() + t * d;
            kernels::add(row, w.conv2Bias.data(), m_d);
            kernels::gelu(row, m_d);
            kernels::add(row, w.encoderPositions.data() + t * d, m_d);
        }
    });

    const std::size_t count = sz(m_ctx) * d;
    for (std::size_t l = 0; l < w.encoder.size(); ++l) {
        checkAbort();
        const EncoderBlockWeights& b = w.encoder[l];
        normRows(m_pool, m_x.data(), b.attnLn, m_ctx, m_d, m_h.data());
        matmul::linear(m_pool, b.attn.query.weight, b.attn.query.bias, m_h.data(), m_ctx, m_q, m_scratch);
        matmul::linear(m_pool, b.attn.key.weight, b.attn.key.bias, m_h.data(), m_ctx, m_k, m_scratch);
        matmul::linear(m_pool, b.attn.value.weight, b.attn.value.bias, m_h.data(), m_ctx, m_v, m_scratch);
        encoderAttention(static_cast<int>(l));
        matmul::linear(m_pool, b.attn.out.weight, b.attn.out.bias, m_q, m_ctx, m_h.data(), m_scratch);
        addRows(m_pool, m_x.data(), m_h.data(), count);

        normRows(m_pool, m_x.data(), b.mlpLn, m_ctx, m_d, m_h.data());
        matmul::linear(m_pool, b.mlp0.weight, b.mlp0.bias, m_h.data(), m_ctx, m_columns.data(), m_scratch);
        geluRows(m_pool, m_columns.data(), count * 4);
        matmul::linear(m_pool, b.mlp2.weight, b.mlp2.bias, m_columns.data(), m_ctx, m_h.data(), m_scratch);
        addRows(m_pool, m_x.data(), m_h.data(), count);
    }
    normRows(m_pool, m_x.data(), w.encoderLn, m_ctx, m_d, m_h.data());

    // Cross-attention keys and values of every decoder layer, once per window, kept in f16: each
    // decoder step reads all of them, and at f32 they would be a quarter of its memory traffic.
    // They are first rearranged (in f32, in the space of the encoder's keys and values) into
    // the per-head layout of the decoder's attention kernel, then converted.
    const int headWidth = m_d / m_textHeads;
    const std::size_t hw = sz(headWidth), block = sz(kernels::kKeyBlock);
    const std::size_t padded = sz(m_paddedCtx) * d;
    const std::size_t headPart = sz(m_paddedCtx) * hw;
    float* arranged = m_k;
    const auto toHalf = [&](uint16_t* to) {
        m_pool.parallelFor(padded, 16384, [&](std::size_t begin, std::size_t end, int) {
            kernels::toHalf(arranged + begin, to + begin, static_cast<int>(end - begin));
        });
    };
    for (std::size_t l = 0; l < w.decoder.size(); ++l) {
        checkAbort();
        const AttentionWeights& a = w.decoder[l].crossAttn;
        matmul::linear(m_pool, a.key.weight, a.key.bias, m_h.data(), m_ctx, m_q, m_scratch);
        m_pool.parallelFor(sz(m_paddedCtx) / block, 8, [&](std::size_t begin, std::size_t end, int) {
            for (std::size_t b = begin; b < end; ++b)
                for (std::size_t head = 0; head < sz(m_textHeads); ++head) {
                    float* to = arranged + head * headPart + b * hw * block;
                    for (std::size_t i = 0; i < block; ++i) {
                        const std::size_t t = b * block + i;
                        const float* from = m_q + t * d + head * hw;
                        for (std::size_t c = 0; c < hw; ++c)
                            to[c * block + i] = t < sz(m_ctx) ? from[c] : 0.0f;
                    }
                }
        });
        toHalf(m_crossK.data() + l * padded);
        matmul::linear(m_pool, a.value.weight, a.value.bias, m_h.data(), m_ctx, m_q, m_scratch);
        m_pool.parallelFor(sz(m_paddedCtx), 64, [&](std::size_t begin, std::size_t end, int) {
            for (std::size_t t = begin; t < end; ++t)
                for (std::size_t head = 0; head < sz(m_textHeads); ++head) {
                    float* to = arranged + head * headPart + t * hw;
                    if (t < sz(m_ctx))
                        std::copy_n(m_q + t * d + head * hw, hw, to);
                    else
                        std::fill_n(to, hw, 0.0f);
                }
        });
        toHalf(m_crossV.data() + l * padded);
    }
    m_length = 0;
    return {m_h.data(), count};
}

// Unmasked multi-head attention over the window, one task per head and block of query rows:
// scores = q k^T / sqrt(head width), softmax per row, times v.
void RunState::encoderAttention(int)
{
    const int headWidth = m_d / m_heads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    const int blocks = (m_ctx + kQueryBlock - 1) / kQueryBlock;
    const std::size_t perWorker = m_scores.size() / sz(m_pool.size());
    m_pool.parallelFor(sz(m_heads * blocks), 1, [&](std::size_t begin, std::size_t end, int worker) {
        float* scores = m_scores.data() + sz(worker) * perWorker;
        for (std::size_t task = begin; task < end; ++task) {
            const int head = static_cast<int>(task) / blocks;
            const int q0 = (static_cast<int>(task) % blocks) * kQueryBlock;
            const int rows = std::min(kQueryBlock, m_ctx - q0);
            const std::size_t offset = sz(head * headWidth);
            matmul::gemm(rows, m_ctx, headWidth, scale, m_q + sz(q0) * sz(m_d) + offset, m_d,
                         m_k + offset, m_d, true, 0.0f, scores, m_ctx);
            for (int r = 0; r < rows; ++r)
                kernels::softmax(scores + sz(r) * sz(m_ctx), m_ctx);
            matmul::gemm(rows, headWidth, m_ctx, 1.0f, scores, m_ctx, m_v + offset, m_d, false, 0.0f,
                         m_q + sz(q0) * sz(m_d) + offset, m_d);
        }
    });
}

void RunState::decoderForward(const int* tokens, int count)
{
    const ModelWeights& w = m_model.weights();
    const std::size_t d = sz(m_d);
    const int headWidth = m_d / m_textHeads;
    const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
    const int start = m_length;
    const std::size_t perWorker = m_scores.size() / sz(m_pool.size());

    for (int i = 0; i < count; ++i) {
        float* row = m_dx.data() + sz(i) * d;
        kernels::dequantizeRow(w.tokenEmbedding, tokens[i], row);
        kernels::add(row, w.decoderPositions.data() + sz(start + i) * d, m_d);
    }

    const std::size_t selfStride = sz(m_textCtx) * d;
    for (std::size_t l = 0; l < w.decoder.size(); ++l) {
        const DecoderBlockWeights& b = w.decoder[l];
        float* cacheK = m_selfK.data() + l * selfStride;
        float* cacheV = m_selfV.data() + l * selfStride;

        // Causal self-attention over the cached sequence.
        normRows(m_pool, m_dx.data(), b.attnLn, count, m_d, m_dh.data());
        const matmul::LinearTarget qkv[3] = {
            {&b.attn.query.weight, &b.attn.query.bias, m_dq.data()},
            {&b.attn.key.weight, &b.attn.key.bias, cacheK + sz(start) * d},
            {&b.attn.value.weight, &b.attn.value.bias, cacheV + sz(start) * d},
        };
        matmul::linearBatch(m_pool, qkv, 3, m_dh.data(), count, m_scratch);
        m_pool.parallelFor(sz(m_textHeads * count), 1, [&](std::size_t begin, std::size_t end, int worker) {
            float* scores = m_scores.data() + sz(worker) * perWorker;
            for (std::size_t task = begin; task < end; ++task) {
                const int head = static_cast<int>(task) % m_textHeads;
                const int i = static_cast<int>(task) / m_textHeads;
                const int visible = start + i + 1;
                const std::size_t offset = sz(head * headWidth);
                const float* q = m_dq.data() + sz(i) * d + offset;
                for (int j = 0; j < visible; ++j)
                    scores[j] = kernels::dot(q, cacheK + sz(j) * d + offset, headWidth) * scale;
                kernels::softmax(scores, visible);
                float* out = m_dattn.data() + sz(i) * d + offset;
                std::fill(out, out + headWidth, 0.0f);
                for (int j = 0; j < visible; ++j)
                    kernels::axpy(out, scores[j], cacheV + sz(j) * d + offset, headWidth);
            }
        });
        matmul::linear(m_pool, b.attn.out.weight, b.attn.out.bias, m_dattn.data(), count, m_dh.data(), m_scratch);
        kernels::add(m_dx.data(), m_dh.data(), count * m_d);

        // Cross-attention over the window's encoder output.
        normRows(m_pool, m_dx.data(), b.crossAttnLn, count, m_d, m_dh.data());
        matmul::linear(m_pool, b.crossAttn.query.weight, b.crossAttn.query.bias, m_dh.data(), count, m_dq.data(), m_scratch);
        crossAttention(l, count, scale);
        matmul::linear(m_pool, b.crossAttn.out.weight, b.crossAttn.out.bias, m_dattn.data(), count, m_dh.data(), m_scratch);
        kernels::add(m_dx.data(), m_dh.data(), count * m_d);

        normRows(m_pool, m_dx.data(), b.mlpLn, count, m_d, m_dh.data());
        matmul::linear(m_pool, b.mlp0.weight, b.mlp0.bias, m_dh.data(), count, m_dmlp.data(), m_scratch);
        geluRows(m_pool, m_dmlp.data(), sz(count) * 4 * d);
        matmul::linear(m_pool, b.mlp2.weight, b.mlp2.bias, m_dmlp.data(), count, m_dh.data(), m_scratch);
        kernels::add(m_dx.data(), m_dh.data(), count * m_d);
    }
    m_length = start + count;
}

// Attention of the queries in m_dq over the window's cross keys and values of `layer`, into
// m_dattn: one task per row, head and range of positions, each leaving its partial softmax sums
// in m_crossPartial, merged afterwards as in flash attention.
void RunState::crossAttention(std::size_t layer, int count, float scale)
{
    const std::size_t d = sz(m_d);
    const int headWidth = m_d / m_textHeads;
    const std::size_t hw = sz(headWidth);
    const std::size_t headPart = sz(m_paddedCtx) * hw;
    const uint16_t* keys = m_crossK.data() + layer * sz(m_paddedCtx) * d;
    const uint16_t* values = m_crossV.data() + layer * sz(m_paddedCtx) * d;
    const int blocks = m_paddedCtx / kernels::kKeyBlock;
    const int wanted = (4 * m_pool.size() + count * m_textHeads - 1) / (count * m_textHeads);
    const int chunks = std::clamp(wanted, 1, std::min(kMaxCrossChunks, blocks));
    const int blocksPerChunk = (blocks + chunks - 1) / chunks;
    const std::size_t partialSize = hw + 2;
    const std::size_t perWorker = m_scores.size() / sz(m_pool.size());
    m_pool.parallelFor(sz(count * m_textHeads * chunks), 1, [&](std::size_t begin, std::size_t end, int worker) {
        float* scores = m_scores.data() + sz(worker) * perWorker;
        float* q = scores + m_paddedCtx; // the scaled query
        for (std::size_t task = begin; task < end; ++task) {
            const int chunk = static_cast<int>(task) % chunks;
            const int head = static_cast<int>(task) / chunks % m_textHeads;
            const int i = static_cast<int>(task) / chunks / m_textHeads;
            float* partial = m_crossPartial.data() + task * partialSize;
            const int first = chunk * blocksPerChunk * kernels::kKeyBlock;
            const int last = std::min(m_ctx, first + blocksPerChunk * kernels::kKeyBlock);
            if (first >= last) {
                partial[0] = -INFINITY;
                partial[1] = 0.0f;
                std::fill_n(partial + 2, hw, 0.0f);
                continue;
            }
            const float* query = m_dq.data() + sz(i) * d + sz(head) * hw;
            for (std::size_t c = 0; c < hw; ++c)
                q[c] = query[c] * scale;
            partial[1] = kernels::attendHalf(q, keys + sz(head) * headPart, values + sz(head) * headPart, headWidth,
                                             first, last, scores, partial + 2, partial[0]);
        }
    });
    for (int i = 0; i < count; ++i)
        for (int head = 0; head < m_textHeads; ++head) {
            const float* partials = m_crossPartial.data() + sz((i * m_textHeads + head) * chunks) * partialSize;
            float max = -INFINITY;
            for (int c = 0; c < chunks; ++c)
                max = std::max(max, partials[sz(c) * partialSize]);
            float* out = m_dattn.data() + sz(i) * d + sz(head) * hw;
            std::fill_n(out, hw, 0.0f);
            float sum = 0.0f;
            for (int c = 0; c < chunks; ++c) {
                const float* p = partials + sz(c) * partialSize;
                if (p[1] == 0.0f)
                    continue;
                const float weight = std::exp(p[0] - max);
                sum += weight * p[1];
                kernels::axpy(out, weight, p + 2, headWidth);
            }
            const float inv = 1.0f / sum;
            for (std::size_t c = 0; c < hw; ++c)
                out[c] *= inv;
        }
}

// Final LayerNorm of the given hidden states, projected through the token table into m_logits
// (row after row).
void RunState::logitsOf(const int* rowIndices, int rows)
{
    const ModelWeights& w = m_model.weights();
    const std::size_t d = sz(m_d);
    for (int i = 0; i < rows; ++i)
        kernels::layerNorm(m_dx.data() + sz(rowIndices[i]) * d, w.decoderLn.weight.data(), w.decoderLn.bias.data(),
                           m_d, m_dh.data() + sz(i) * d);
    static const std::vector<float> noBias;
    matmul::linear(m_pool, w.tokenEmbedding, noBias, m_dh.data(), rows, m_logits.data(), m_scratch);
}

std::span<const float> RunState::prefill(std::span<const int> tokens)
{
    if (tokens.empty() || tokens.size() > sz(m_textCtx))
        throw EngineError(EngineError::Kind::InvalidArgument, "the decoder takes 1 to n_text_ctx tokens");
    for (int t : tokens) {
        if (t < 0 || t >= m_vocab)
            throw EngineError(EngineError::Kind::InvalidArgument, "token id " + std::to_string(t) + " is out of range");
    }
    m_length = 0;
    const int count = static_cast<int>(tokens.size());
    int lastRow = 0;
    for (int first = 0; first < count; first += kPrefillRows) {
        const int n = std::min(kPrefillRows, count - first);
        decoderForward(tokens.data() + first, n);
        if (first == 0)
            std::copy_n(m_dx.data(), sz(m_d), m_dx.data() + sz(kPrefillRows) * sz(m_d));
        lastRow = n - 1;
    }
    const std::size_t vocab = sz(m_vocab);
    // The first position's logits tell whether there is speech at all; the last one's start the
    // transcript. Both come out of one pass over the token table.
    const int rows[2] = {kPrefillRows, lastRow};
    logitsOf(rows, count > 1 ? 2 : 1);
    const float* last = m_logits.data() + (count > 1 ? vocab : 0);
    const int noSpeech = m_model.vocabulary().special().noSpeech;
    float max = -INFINITY;
    for (std::size_t i = 0; i < vocab; ++i)
        max = std::max(max, m_logits[i]);
    double sum = 0.0;
    for (std::size_t i = 0; i < vocab; ++i)
        sum += std::exp(static_cast<double>(m_logits[i] - max));
    m_noSpeech = noSpeech < m_vocab ? static_cast<float>(std::exp(static_cast<double>(m_logits[sz(noSpeech)] - max)) / sum) : 0.0f;
    return {last, vocab};
}

std::span<const float> RunState::step(int token)
{
    if (m_length <= 0 || m_length >= m_textCtx)
        throw EngineError(EngineError::Kind::InvalidArgument, "decoder step without room in the context");
    if (token < 0 || token >= m_vocab)
        throw EngineError(EngineError::Kind::InvalidArgument, "token id " + std::to_string(token) + " is out of range");
    decoderForward(&token, 1);
    const int row = 0;
    logitsOf(&row, 1);
    return {m_logits.data(), sz(m_vocab)};
}

void RunState::truncate(int length)
{
    m_length = std::clamp(length, 0, m_length);
}

} // namespace whisper
