#pragma once

#include <cstddef>
#include <vector>

namespace whisper {

class ThreadPool;

// Normalised log-mel spectrogram of 16 kHz audio, as Whisper models were trained on: 25 ms Hann
// frames every 10 ms over the audio followed by 30 s of silence (frames centred, reflected at
// the start), power spectrum through the model's filter bank, log10, floored 8 below the
// maximum of the whole padded recording, then (x + 4) / 4.
class MelSpectrogram
{
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kHop = 160;
    static constexpr int kFrameLength = 400;
    static constexpr int kBins = 201;
    static constexpr int kWindowFrames = 3000; // one 30 s window

    MelSpectrogram(const std::vector<float>& filters, int nMels, ThreadPool& pool);
    ~MelSpectrogram();
    MelSpectrogram(const MelSpectrogram&) = delete;
    MelSpectrogram& operator=(const MelSpectrogram&) = delete;

    // Computes the spectrogram of the samples; afterwards frames() content frames (one per 10 ms
    // of audio) are available.
    void compute(const std::vector<float>& samples);
    std::size_t frames() const { return m_frames; }

    // nMels x kWindowFrames values: frames [start, start + count) of the last computation, the
    // rest 0 (silence padding in the normalised domain).
    void window(std::size_t start, std::size_t count, float* out) const;

private:
    int m_nMels;
    const std::vector<float>& m_filters;
    ThreadPool& m_pool;
    std::vector<float> m_hann;
    void* m_plan = nullptr;
    std::vector<float> m_in;  // kFrameLength per worker
    std::vector<float> m_out; // kBins complex values per worker
    std::vector<float> m_power; // per worker, kBins
    std::vector<float> m_logMel; // [frame][mel]
    std::size_t m_frames = 0;
};

} // namespace whisper
