#pragma once

#include "engine/ModelWeights.h"

#include <cstddef>
#include <cstdint>

namespace whisper::kernels {

// Row r of a weight matrix as floats (`out` holds m.cols values).
void dequantizeRow(const WeightMatrix& m, int r, float* out);
// Rows [begin, end) of a weight matrix into out, row after row.
void dequantizeRows(const WeightMatrix& m, int begin, int end, float* out);

// Row r of a weight matrix dotted with x; `buffer` (m.cols floats) is scratch for the types that
// are widened first.
float dotRow(const WeightMatrix& m, int r, const float* x, float* buffer);

// y += a * x
void axpy(float* y, float a, const float* x, int n);

// Half-precision vectors (caches kept in f16 to halve what each decoder step reads).
void toHalf(const float* x, uint16_t* out, int n);

// Attention of one query over f16 keys and values of one head, positions [begin, end) of a cache
// laid out for it: keys in blocks of kKeyBlock positions, [block][width][kKeyBlock] (so scores of a
// block are vertical sums), values [position][width]. `q` is already scaled. Writes the
// unnormalised sum of exp(score - max) * value into out (width values) and returns the sum of
// the exp(score - max), with the max in `max`; `scores` holds end - begin floats of scratch.
// Partial results over position ranges merge as in flash attention.
constexpr int kKeyBlock = 8;
float attendHalf(const float* q, const uint16_t* keys, const uint16_t* values, int width, int begin, int end,
                 float* scores, float* out, float& max);

// sum a[i] * b[i]
float dot(const float* a, const float* b, int n);

// x[i] = exp(x[i]), for x[i] <= 0 as after subtracting a row maximum (relative error < 2e-7).
void expInPlace(float* x, int n);

// Softmax of one row in place; returns the row's log-sum-exp.
float softmax(float* x, int n);

// out[i] = (x[i] - mean) / sqrt(var + 1e-5) * weight[i] + bias[i] for one row of n values.
void layerNorm(const float* x, const float* weight, const float* bias, int n, float* out);

// GELU with the exact error function: 0.5 x (1 + erf(x / sqrt 2)).
void gelu(float* x, int n);

// y += x
void add(float* y, const float* x, int n);

// True when the CPU runs the AVX2/FMA/F16C paths (otherwise the portable loops run).
bool usesAvx2();

} // namespace whisper::kernels
