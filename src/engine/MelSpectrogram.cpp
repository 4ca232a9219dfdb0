#include "engine/MelSpectrogram.h"

#include "engine/Kernels.h"
#include "engine/ThreadPool.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace whisper {

namespace {

// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

constexpr float kLogFloor = -10.0f; // log10 of the 1e-10 power floor

} // namespace

MelSpectrogram::MelSpectrogram(const std::vector<float>& filters, int nMels, ThreadPool& pool)
    : m_nMels(nMels)
    , m_filters(filters)
    , m_pool(pool)
    , m_hann(kFrameLength)
{
    for (int n = 0; n < kFrameLength; ++n)
        m_hann[static_cast<std::size_t>(n)] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * n / kFrameLength)));
    const std::size_t workers = static_cast<std::size_t>(pool.size());
    m_in.resize(kFrameLength * workers);
    m_out.resize(2 * kBins * workers);
    m_power.resize(kBins * workers);
    // Unaligned: each worker runs the one plan on its own slice of the buffers.
    std::lock_guard lock(plannerMutex());
    m_plan = fftwf_plan_dft_r2c_1d(kFrameLength, m_in.data(), reinterpret_cast<fftwf_complex*>(m_out.data()),
                                   FFTW_ESTIMATE | FFTW_UNALIGNED);
    if (!m_plan)
        throw std::bad_alloc();
}

MelSpectrogram::~MelSpectrogram()
{
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
}

void MelSpectrogram::compute(const std::vector<float>& samples)
{
    const std::size_t n = samples.size();
    m_frames = n / kHop;
    // Frames whose window reaches audio; every later one sees only the appended silence and sits
    // at the floor exactly. The padded recording has n / kHop + kWindowFrames frames.
    const std::size_t total = m_frames + kWindowFrames;
    const std::size_t computed = std::min(total, (n + kFrameLength / 2 + kHop - 1) / kHop);
    m_logMel.assign(computed * static_cast<std::size_t>(m_nMels), 0.0f);

    const auto sample = [&](std::ptrdiff_t j) -> float {
        if (j < 0)
            j = -j; // reflection at the start, the edge sample not repeated
        return static_cast<std::size_t>(j) < n ? samples[static_cast<std::size_t>(j)] : 0.0f;
    };

    m_pool.parallelFor(computed, 16, [&](std::size_t begin, std::size_t end, int worker) {
        float* in = m_in.data() + static_cast<std::size_t>(worker) * kFrameLength;
        auto* out = reinterpret_cast<fftwf_complex*>(m_out.data() + static_cast<std::size_t>(worker) * 2 * kBins);
        float* power = m_power.data() + static_cast<std::size_t>(worker) * kBins;
        for (std::size_t t = begin; t < end; ++t) {
            const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(t * kHop) - kFrameLength / 2;
            for (int i = 0; i < kFrameLength; ++i)
                in[i] = sample(first + i) * m_hann[static_cast<std::size_t>(i)];
            fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_plan), in, out);
            for (int k = 0; k < kBins; ++k)
                power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
            float* row = m_logMel.data() + t * static_cast<std::size_t>(m_nMels);
            for (int m = 0; m < m_nMels; ++m) {
                const float v = kernels::dot(m_filters.data() + static_cast<std::size_t>(m) * kBins, power, kBins);
                row[m] = std::log10(std::max(v, 1e-10f));
            }
        }
    });

    float max = computed < total ? kLogFloor : -INFINITY;
    for (float v : m_logMel)
        max = std::max(max, v);
    const float floor = max - 8.0f;
    for (float& v : m_logMel)
        v = (std::max(v, floor) + 4.0f) / 4.0f;
}

void MelSpectrogram::window(std::size_t start, std::size_t count, float* out) const
{
    std::fill(out, out + static_cast<std::size_t>(m_nMels) * kWindowFrames, 0.0f);
    count = std::min<std::size_t>({count, kWindowFrames, m_frames > start ? m_frames - start : 0});
    for (std::size_t t = 0; t < count; ++t) {
        const float* row = m_logMel.data() + (start + t) * static_cast<std::size_t>(m_nMels);
        for (int m = 0; m < m_nMels; ++m)
            out[static_cast<std::size_t>(m) * kWindowFrames + t] = row[m];
    }
}

} // namespace whisper
