#pragma once

// How far the engine's results may lie from an exact computation on the same stored weights,
// derived from its arithmetic rather than fitted to one processor's BLAS kernels.
//
// f32 sums: a product of k terms rounds at each addition (unit roundoff u = 2^-24). Rounding to
// nearest gives independent errors, so a sum is off by about sqrt(k) u relative whatever the
// order of summation (a blocked sgemm, one AVX-512 or SSE kernel or another only reorders it);
// P products in a row add their errors in quadrature, sqrt(P k) u. The bound allows four times
// that: no summation order gets near it, while a wrong operation is off by 1e-2 or more.
//
// f16 cross-attention keys and values: the engine keeps them in f16 (u = 2^-11), an f32 or f64
// reference keeps them exact. A score or an output of a head sums headWidth such values, each off
// by at most 2^-11 relative, independently, so the sum is off by 2^-11 / sqrt(headWidth) relative;
// keys and values are two independent sources (sqrt 2).
//
// q8_0 weights: each is stored to half a step of its block's largest value / 127, at most 1/254
// of it; every product through a quantized matrix carries that relative error, and the products
// on a path add theirs in quadrature.

#include "engine/HyperParameters.h"

#include <algorithm>
#include <cmath>

namespace roundingbounds {

inline double f32Sums(double products, double longestSum)
{
    return 4.0 * std::sqrt(products * longestSum) * 0x1p-24;
}

inline double f16CrossCache(const whisper::HyperParameters& h)
{
    return std::sqrt(2.0) * 0x1p-11 / std::sqrt(double(h.nTextState / h.nTextHead));
}

inline double q8Weights(double quantizedProducts)
{
    return std::sqrt(quantizedProducts) / 254.0;
}

// The longest sum in the network: a convolution row, the MLP's second product, or attention
// over the window's positions.
inline double longestSum(const whisper::HyperParameters& h)
{
    return std::max({3.0 * h.nMels, 3.0 * h.nAudioState, 4.0 * h.nAudioState, double(h.nAudioCtx)});
}

// Products from the spectrogram to the encoder output: two convolutions, then per layer query,
// key, value, scores, weighted sum, out, and the MLP's two.
inline double encoderProducts(const whisper::HyperParameters& h)
{
    return 2.0 + 8.0 * h.nAudioLayer;
}

// From the encoder output to the logits: the cross keys and values, per layer query, key, value,
// scores, weighted sum, out of both attentions plus the MLP's two, and the token-table readout.
inline double decoderProducts(const whisper::HyperParameters& h)
{
    return 2.0 + 12.0 * h.nTextLayer + 1.0;
}

// Stored-weight products on the path to the logits (the convolutions stay f16): the encoder's
// query, key, value, out and MLP pair; the cross keys and values; the decoder's eight; the readout.
inline double quantizedProducts(const whisper::HyperParameters& h)
{
    return 6.0 * h.nAudioLayer + 2.0 * h.nTextLayer + 8.0 * h.nTextLayer + 1.0;
}

} // namespace roundingbounds
