#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

struct soxr;

// Streaming conversion of interleaved float frames to mono 32-bit float at a target rate: the
// channels are averaged, then resampled by libsoxr. The resampler's state is kept across calls, so
// consecutive buffers convert as one continuous signal. Not thread-safe; one thread at a time.
class AudioConverter
{
public:
    // Returns null when no converter can be made for these rates and channel count.
    static std::unique_ptr<AudioConverter> create(double inputRate, unsigned channels,
                                                  double outputRate);
    ~AudioConverter();

    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Converts `frames` frames and replaces `output` with every sample the resampler can give
    // now. Returns false and sets `error` when the resampler fails.
    bool convert(const float* interleaved, std::size_t frames, std::vector<float>& output,
                 QString& error);

    double inputRate() const { return m_inputRate; }
    unsigned channels() const { return m_channels; }
    double outputRate() const { return m_outputRate; }

private:
    AudioConverter(soxr* resampler, double inputRate, unsigned channels, double outputRate);

    soxr* m_resampler;  // null when the rates are equal: the downmix is all there is to do
    double m_inputRate;
    unsigned m_channels;
    double m_outputRate;
    std::vector<float> m_mono;  // downmixed input not yet taken by the resampler
};
