#pragma once

#include "engine/ElementType.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace whisper {

// A weight matrix as stored: `rows` output rows of `cols` inputs each, row after row.
struct WeightMatrix
{
    ElementType type = ElementType::F32;
    int rows = 0;
    int cols = 0;
    const std::byte* data = nullptr;
    std::size_t rowBytes = 0;

    const std::byte* row(int r) const { return data + static_cast<std::size_t>(r) * rowBytes; }
};

struct LayerNormWeights
{
    std::vector<float> weight;
    std::vector<float> bias;
};

struct LinearWeights
{
    WeightMatrix weight;
    std::vector<float> bias; // empty where the layer has none (attention keys)
};

struct AttentionWeights
{
    LinearWeights query, key, value, out;
};

struct EncoderBlockWeights
{
    LayerNormWeights attnLn;
    AttentionWeights attn;
    LayerNormWeights mlpLn;
    LinearWeights mlp0, mlp2;
};

struct DecoderBlockWeights
{
    LayerNormWeights attnLn;
    AttentionWeights attn;
    LayerNormWeights crossAttnLn;
    AttentionWeights crossAttn;
    LayerNormWeights mlpLn;
    LinearWeights mlp0, mlp2;
};

// Every weight of a model. Small tensors (norms, biases, convolutions, positions) are kept as f32;
// the matrices stay in their stored type and point into `storage`.
struct ModelWeights
{
    std::vector<float> conv1Weight; // [d][nMels * 3]
    std::vector<float> conv1Bias;
    std::vector<float> conv2Weight; // [d][d * 3]
    std::vector<float> conv2Bias;
    std::vector<float> encoderPositions; // [nAudioCtx][d]
    std::vector<EncoderBlockWeights> encoder;
    LayerNormWeights encoderLn;

    WeightMatrix tokenEmbedding; // [nVocab][d], also the output projection
    std::vector<float> decoderPositions; // [nTextCtx][d]
    std::vector<DecoderBlockWeights> decoder;
    LayerNormWeights decoderLn;

    std::vector<std::unique_ptr<std::byte[]>> storage;
    std::size_t matrixBytes = 0;
};

} // namespace whisper
