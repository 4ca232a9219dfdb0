#include "engine/Kernels.h"

#include "engine/Half.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define MURMORA_X86 1
#endif

namespace whisper::kernels {

namespace {

#ifdef MURMORA_X86
const bool kAvx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
#else
const bool kAvx2 = false;
#endif

// --- portable paths ------------------------------------------------------------------------------

void halfRowPortable(const std::byte* src, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = halfToFloat(loadU16(src + 2 * i));
}

float dotPortable(const float* a, const float* b, int n)
{
    float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// Quantized blocks of 32 values along a row; ref: the block layouts of the ggml format.
void q8_0Row(const std::byte* src, float* out, int n)
{
    for (int b = 0; b < n / 32; ++b, src += 34, out += 32) {
        const float d = halfToFloat(loadU16(src));
        const auto* q = reinterpret_cast<const int8_t*>(src + 2);
        for (int j = 0; j < 32; ++j)
            out[j] = static_cast<float>(q[j]) * d;
    }
}

template<bool HasMin, bool HasHigh>
void nibbleRow(const std::byte* src, float* out, int n)
{
    constexpr std::size_t blockBytes = 2 + (HasMin ? 2 : 0) + (HasHigh ? 4 : 0) + 16;
    for (int b = 0; b < n / 32; ++b, src += blockBytes, out += 32) {
        const float d = halfToFloat(loadU16(src));
        const float m = HasMin ? halfToFloat(loadU16(src + 2)) : 0.0f;
        uint32_t qh = 0;
        if constexpr (HasHigh)
            std::memcpy(&qh, src + (HasMin ? 4 : 2), 4);
        const auto* nib = reinterpret_cast<const uint8_t*>(src + blockBytes - 16);
        // Offsets that centre the unsigned codes of the symmetric types.
        constexpr int centre = HasMin ? 0 : (HasHigh ? 16 : 8);
        for (int j = 0; j < 16; ++j) {
            int lo = nib[j] & 0x0F;
            int hi = nib[j] >> 4;
            if constexpr (HasHigh) {
                lo |= static_cast<int>((qh >> j) & 1u) << 4;
                hi |= static_cast<int>((qh >> (j + 16)) & 1u) << 4;
            }
            out[j] = static_cast<float>(lo - centre) * d + m;
            out[j + 16] = static_cast<float>(hi - centre) * d + m;
        }
    }
}

float attendHalfPortable(const float* q, const uint16_t* keys, const uint16_t* values, int width, int begin, int end,
                         float* scores, float* out, float& max)
{
    const int n = end - begin;
    for (int j = 0; j < n; ++j) {
        const int p = begin + j;
        const uint16_t* block = keys + static_cast<std::size_t>(p / kKeyBlock) * static_cast<std::size_t>(width * kKeyBlock)
            + p % kKeyBlock;
        float s = 0.0f;
        for (int c = 0; c < width; ++c)
            s += q[c] * halfToFloat(block[c * kKeyBlock]);
        scores[j] = s;
    }
    max = -INFINITY;
    for (int j = 0; j < n; ++j)
        max = scores[j] > max ? scores[j] : max;
    float sum = 0.0f;
    for (int c = 0; c < width; ++c)
        out[c] = 0.0f;
    for (int j = 0; j < n; ++j) {
        const float e = std::exp(scores[j] - max);
        sum += e;
        const uint16_t* v = values + static_cast<std::size_t>(begin + j) * static_cast<std::size_t>(width);
        for (int c = 0; c < width; ++c)
            out[c] += e * halfToFloat(v[c]);
    }
    return sum;
}

// --- AVX2 paths ----------------------------------------------------------------------------------

#ifdef MURMORA_X86
__attribute__((target("avx2,fma,f16c"))) void halfRowAvx2(const std::byte* src, float* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
    for (; i < n; ++i)
        out[i] = halfToFloat(loadU16(src + 2 * i));
}

__attribute__((target("avx2,fma"))) float horizontalSum(__m256 s);

__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    float total = horizontalSum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

__attribute__((target("avx2,fma"))) float horizontalSum(__m256 s)
{
    __m128 r = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    r = _mm_add_ps(r, _mm_movehl_ps(r, r));
    r = _mm_add_ss(r, _mm_shuffle_ps(r, r, 1));
    return _mm_cvtss_f32(r);
}

__attribute__((target("avx2,fma,f16c"))) float dotHalfAvx2(const std::byte* a, const float* b, int n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    const auto* h = reinterpret_cast<const __m128i*>(a);
    int i = 0;
    for (; i + 32 <= n; i += 32, h += 4) {
        s0 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h)), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h + 1)), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h + 2)), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h + 3)), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8, ++h)
        s0 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h)), _mm256_loadu_ps(b + i), s0);
    float total = horizontalSum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
    for (; i < n; ++i)
        total += halfToFloat(loadU16(a + 2 * i)) * b[i];
    return total;
}

__attribute__((target("avx2,fma"))) void axpyAvx2(float* y, float a, const float* x, int n)
{
    const __m256 va = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(va, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * x[i];
}

__attribute__((target("avx2,fma"))) float maxAvx2(const float* x, int n)
{
    __m256 m = _mm256_set1_ps(-INFINITY);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        m = _mm256_max_ps(m, _mm256_loadu_ps(x + i));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, m);
    float r = lanes[0];
    for (int k = 1; k < 8; ++k)
        r = lanes[k] > r ? lanes[k] : r;
    for (; i < n; ++i)
        r = x[i] > r ? x[i] : r;
    return r;
}

// x[i] = exp(x[i] - shift); returns the sum.
__attribute__((target("avx2,fma"))) float expShiftSumAvx2(float* x, float shift, int n);

__attribute__((target("avx2,fma"))) void scaleAvx2(float* x, float a, int n)
{
    const __m256 va = _mm256_set1_ps(a);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(va, _mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        x[i] *= a;
}

__attribute__((target("avx2,fma,f16c"))) void toHalfAvx2(const float* x, uint16_t* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        out[i] = floatToHalf(x[i]);
}

// exp(x) = 2^k * e^r with k = round(x / ln 2), |r| <= ln2 / 2, e^r by a degree-6 polynomial.
__attribute__((target("avx2,fma"))) __m256 exp256(__m256 x)
{
    x = _mm256_max_ps(x, _mm256_set1_ps(-87.0f));
    const __m256 k = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(k, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(k, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(k), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(e));
}

__attribute__((target("avx2,fma"))) float expShiftSumAvx2(float* x, float shift, int n)
{
    const __m256 vs = _mm256_set1_ps(shift);
    __m256 sum = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp256(_mm256_sub_ps(_mm256_loadu_ps(x + i), vs));
        _mm256_storeu_ps(x + i, e);
        sum = _mm256_add_ps(sum, e);
    }
    float total = horizontalSum(sum);
    for (; i < n; ++i) {
        x[i] = std::exp(x[i] - shift);
        total += x[i];
    }
    return total;
}

__attribute__((target("avx2,fma"))) void expAvx2(float* x, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, exp256(_mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        x[i] = std::exp(x[i]);
}

// Scores of whole key blocks as vertical sums, then exp, then the weighted sum of the values with
// the output kept in registers 8 channels at a time.
__attribute__((target("avx2,fma,f16c"))) float attendHalfAvx2(const float* q, const uint16_t* keys,
                                                              const uint16_t* values, int width, int begin,
                                                              int end, float* scores, float* out, float& max)
{
    const int n = end - begin;
    const std::size_t blockSize = static_cast<std::size_t>(width) * kKeyBlock;
    // begin is a multiple of kKeyBlock; a partial last block is computed whole and cut.
    const int blocks = (n + kKeyBlock - 1) / kKeyBlock;
    const uint16_t* block = keys + static_cast<std::size_t>(begin / kKeyBlock) * blockSize;
    __m256 vmax = _mm256_set1_ps(-INFINITY);
    alignas(32) float tail[kKeyBlock];
    for (int b = 0; b < blocks; ++b, block += blockSize) {
        __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
        const auto* k = reinterpret_cast<const __m128i*>(block);
        int c = 0;
        for (; c + 4 <= width; c += 4) {
            s0 = _mm256_fmadd_ps(_mm256_set1_ps(q[c]), _mm256_cvtph_ps(_mm_loadu_si128(k + c)), s0);
            s1 = _mm256_fmadd_ps(_mm256_set1_ps(q[c + 1]), _mm256_cvtph_ps(_mm_loadu_si128(k + c + 1)), s1);
            s2 = _mm256_fmadd_ps(_mm256_set1_ps(q[c + 2]), _mm256_cvtph_ps(_mm_loadu_si128(k + c + 2)), s2);
            s3 = _mm256_fmadd_ps(_mm256_set1_ps(q[c + 3]), _mm256_cvtph_ps(_mm_loadu_si128(k + c + 3)), s3);
        }
        for (; c < width; ++c)
            s0 = _mm256_fmadd_ps(_mm256_set1_ps(q[c]), _mm256_cvtph_ps(_mm_loadu_si128(k + c)), s0);
        const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
        const int valid = std::min(kKeyBlock, n - b * kKeyBlock);
        if (valid == kKeyBlock) {
            _mm256_storeu_ps(scores + b * kKeyBlock, s);
            vmax = _mm256_max_ps(vmax, s);
        } else {
            _mm256_store_ps(tail, s);
            for (int i = 0; i < valid; ++i) {
                scores[b * kKeyBlock + i] = tail[i];
                vmax = _mm256_max_ps(vmax, _mm256_set1_ps(tail[i]));
            }
        }
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, vmax);
    max = lanes[0];
    for (int i = 1; i < 8; ++i)
        max = lanes[i] > max ? lanes[i] : max;
    const float sum = expShiftSumAvx2(scores, max, n);

    const uint16_t* v = values + static_cast<std::size_t>(begin) * static_cast<std::size_t>(width);
    for (int c = 0; c < width; c += 32) {
        // Up to 32 channels in four accumulators; width is a multiple of 8.
        const int lanesUsed = std::min(32, width - c);
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        const uint16_t* row = v + c;
        if (lanesUsed == 32) {
            for (int j = 0; j < n; ++j, row += width) {
                const __m256 e = _mm256_set1_ps(scores[j]);
                const auto* h = reinterpret_cast<const __m128i*>(row);
                a0 = _mm256_fmadd_ps(e, _mm256_cvtph_ps(_mm_loadu_si128(h)), a0);
                a1 = _mm256_fmadd_ps(e, _mm256_cvtph_ps(_mm_loadu_si128(h + 1)), a1);
                a2 = _mm256_fmadd_ps(e, _mm256_cvtph_ps(_mm_loadu_si128(h + 2)), a2);
                a3 = _mm256_fmadd_ps(e, _mm256_cvtph_ps(_mm_loadu_si128(h + 3)), a3);
            }
            _mm256_storeu_ps(out + c, a0);
            _mm256_storeu_ps(out + c + 8, a1);
            _mm256_storeu_ps(out + c + 16, a2);
            _mm256_storeu_ps(out + c + 24, a3);
        } else {
            __m256 acc[4] = {a0, a1, a2, a3};
            const int vectors = lanesUsed / 8;
            for (int j = 0; j < n; ++j, row += width) {
                const __m256 e = _mm256_set1_ps(scores[j]);
                for (int i = 0; i < vectors; ++i)
                    acc[i] = _mm256_fmadd_ps(e, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row) + i)), acc[i]);
            }
            for (int i = 0; i < vectors; ++i)
                _mm256_storeu_ps(out + c + 8 * i, acc[i]);
        }
    }
    return sum;
}

// erf(x) by Abramowitz & Stegun 7.1.26 (absolute error < 1.5e-7), using the vector exp.
__attribute__((target("avx2,fma"))) void geluAvx2(float* x, int n)
{
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        const __m256 a = _mm256_andnot_ps(signMask, z);
        const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(a, _mm256_set1_ps(0.3275911f), _mm256_set1_ps(1.0f)));
        __m256 p = _mm256_set1_ps(1.061405429f);
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592f));
        p = _mm256_mul_ps(p, t);
        const __m256 e = exp256(_mm256_xor_ps(_mm256_mul_ps(a, a), signMask));
        __m256 erfAbs = _mm256_fnmadd_ps(p, e, _mm256_set1_ps(1.0f));
        const __m256 erf = _mm256_or_ps(erfAbs, _mm256_and_ps(z, signMask));
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v), _mm256_add_ps(_mm256_set1_ps(1.0f), erf)));
    }
    for (; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}
#endif

} // namespace

bool usesAvx2()
{
    return kAvx2;
}

void dequantizeRow(const WeightMatrix& m, int r, float* out)
{
    const std::byte* src = m.row(r);
    switch (m.type) {
    case ElementType::F32:
        std::memcpy(out, src, static_cast<std::size_t>(m.cols) * sizeof(float));
        return;
    case ElementType::F16:
#ifdef MURMORA_X86
        if (kAvx2)
            return halfRowAvx2(src, out, m.cols);
#endif
        return halfRowPortable(src, out, m.cols);
    case ElementType::Q8_0: return q8_0Row(src, out, m.cols);
    case ElementType::Q4_0: return nibbleRow<false, false>(src, out, m.cols);
    case ElementType::Q4_1: return nibbleRow<true, false>(src, out, m.cols);
    case ElementType::Q5_0: return nibbleRow<false, true>(src, out, m.cols);
    case ElementType::Q5_1: return nibbleRow<true, true>(src, out, m.cols);
    }
}

void dequantizeRows(const WeightMatrix& m, int begin, int end, float* out)
{
    for (int r = begin; r < end; ++r, out += m.cols)
        dequantizeRow(m, r, out);
}

float dot(const float* a, const float* b, int n)
{
#ifdef MURMORA_X86
    if (kAvx2)
        return dotAvx2(a, b, n);
#endif
    return dotPortable(a, b, n);
}

void expInPlace(float* x, int n)
{
#ifdef MURMORA_X86
    if (kAvx2)
        return expAvx2(x, n);
#endif
    for (int i = 0; i < n; ++i)
        x[i] = std::exp(x[i]);
}

float softmax(float* x, int n)
{
#ifdef MURMORA_X86
    if (kAvx2) {
        const float max = maxAvx2(x, n);
        const float sum = expShiftSumAvx2(x, max, n);
        scaleAvx2(x, 1.0f / sum, n);
        return max + std::log(sum);
    }
#endif
    float max = -INFINITY;
    for (int i = 0; i < n; ++i)
        max = x[i] > max ? x[i] : max;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        x[i] = std::exp(x[i] - max);
        sum += x[i];
    }
    const float inv = 1.0f / sum;
    for (int i = 0; i < n; ++i)
        x[i] *= inv;
    return max + std::log(sum);
}

float dotRow(const WeightMatrix& m, int r, const float* x, float* buffer)
{
    const std::byte* src = m.row(r);
    if (m.type == ElementType::F32)
        return dot(reinterpret_cast<const float*>(src), x, m.cols);
#ifdef MURMORA_X86
    if (m.type == ElementType::F16 && kAvx2)
        return dotHalfAvx2(src, x, m.cols);
#endif
    dequantizeRow(m, r, buffer);
    return dot(buffer, x, m.cols);
}

float attendHalf(const float* q, const uint16_t* keys, const uint16_t* values, int width, int begin, int end,
                 float* scores, float* out, float& max)
{
#ifdef MURMORA_X86
    if (kAvx2 && width % 8 == 0 && begin % kKeyBlock == 0)
        return attendHalfAvx2(q, keys, values, width, begin, end, scores, out, max);
#endif
    return attendHalfPortable(q, keys, values, width, begin, end, scores, out, max);
}

void toHalf(const float* x, uint16_t* out, int n)
{
#ifdef MURMORA_X86
    if (kAvx2)
        return toHalfAvx2(x, out, n);
#endif
    for (int i = 0; i < n; ++i)
        out[i] = floatToHalf(x[i]);
}

void axpy(float* y, float a, const float* x, int n)
{
#ifdef MURMORA_X86
    if (kAvx2)
        return axpyAvx2(y, a, x, n);
#endif
    for (int i = 0; i < n; ++i)
        y[i] += a * x[i];
}

void layerNorm(const float* x, const float* weight, const float* bias, int n, float* out)
{
    float mean = 0.0f;
    for (int i = 0; i < n; ++i)
        mean += x[i];
    mean /= static_cast<float>(n);
    float var = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float c = x[i] - mean;
        var += c * c;
    }
    var /= static_cast<float>(n);
    const float inv = 1.0f / std::sqrt(var + 1e-5f);
    for (int i = 0; i < n; ++i)
        out[i] = (x[i] - mean) * inv * weight[i] + bias[i];
}

void gelu(float* x, int n)
{
#ifdef MURMORA_X86
    if (kAvx2)
        return geluAvx2(x, n);
#endif
    for (int i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

void add(float* y, const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] += x[i];
}

} // namespace whisper::kernels
