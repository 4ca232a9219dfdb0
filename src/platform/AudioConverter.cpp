#include "platform/AudioConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace {

// soxr accepts any positive ratio, but pathological ones (infinite, or a filter longer than any
// real device needs) make it spin; real inputs lie far inside these bounds.
constexpr double kMaxRate = 1'536'000;
constexpr unsigned kMaxChannels = 64;

bool usableRate(double rate)
{
    return std::isfinite(rate) && rate >= 1.0 && rate <= kMaxRate;
}

}  // namespace

std::unique_ptr<AudioConverter> AudioConverter::create(double inputRate, unsigned channels,
                                                       double outputRate)
{
    if (!usableRate(inputRate) || !usableRate(outputRate) || channels == 0 || channels > kMaxChannels)
        return nullptr;
    soxr_t resampler = nullptr;
    if (inputRate != outputRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        // One thread: the conversion runs on the capture thread and is far cheaper than real time.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        resampler = soxr_create(inputRate, outputRate, 1, &error, &io, nullptr, &runtime);
        if (error || !resampler)
            return nullptr;
    }
    return std::unique_ptr<AudioConverter>(
        new AudioConverter(resampler, inputRate, channels, outputRate));
}

AudioConverter::AudioConverter(soxr* resampler, double inputRate, unsigned channels,
                               double outputRate)
    : m_resampler(resampler), m_inputRate(inputRate), m_channels(channels), m_outputRate(outputRate)
{
}

AudioConverter::~AudioConverter()
{
    if (m_resampler)
        soxr_delete(m_resampler);
}

bool AudioConverter::convert(const float* interleaved, std::size_t frames,
                             std::vector<float>& output, QString& error)
{
    output.clear();
    std::vector<float>& mono = m_resampler ? m_mono : output;
    const std::size_t start = mono.size();
    mono.resize(start + frames);
    if (m_channels == 1) {
        std::copy(interleaved, interleaved + frames, mono.begin() + std::ptrdiff_t(start));
    } else {
        const float scale = 1.0f / float(m_channels);
        for (std::size_t f = 0; f < frames; ++f) {
            const float* frame = interleaved + f * m_channels;
            float sum = 0;
            for (unsigned c = 0; c < m_channels; ++c)
                sum += frame[c];
            mono[start + f] = sum * scale;
        }
    }
    if (!m_resampler)
        return true;

    // soxr stops taking input once the output block is full, so keep asking until it has taken
    // everything: whatever it leaves would otherwise pile up as a growing delay.
    std::size_t consumed = 0;
    const double ratio = m_outputRate / m_inputRate;
    while (true) {
        const std::size_t pending = m_mono.size() - consumed;
        const std::size_t room = std::max<std::size_t>(64, std::size_t(double(pending) * ratio) + 64);
        const std::size_t written = output.size();
        output.resize(written + room);
        std::size_t inDone = 0;
        std::size_t outDone = 0;
        const soxr_error_t failure = soxr_process(m_resampler, m_mono.data() + consumed, pending,
                                                  &inDone, output.data() + written, room, &outDone);
        output.resize(written + outDone);
        if (failure) {
            error = QString::fromUtf8(failure);
            m_mono.clear();
            return false;
        }
        consumed += inDone;
        if (outDone < room)
            break;
    }
    m_mono.erase(m_mono.begin(), m_mono.begin() + std::ptrdiff_t(consumed));
    return true;
}
