// Cost of the capture tap per 4096-frame buffer at 48 kHz stereo: conversion to 16 kHz mono, the
// level, the kept recording and the cut test, compared with the buffer's real-time duration.
//   bench_audio_capture [buffers]

#include "FakeAudioEngine.h"
#include "platform/AudioConverter.h"
#include "services/capture/AudioCaptureService.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRate = 48000;
constexpr std::size_t kFrames = 4096;

// Speech-like input: a tone for about two seconds, then a second of silence, repeated.
std::vector<float> makeBuffer(std::size_t index)
{
    std::vector<float> frames(2 * kFrames);
    const bool voiced = index % 36 < 24;
    for (std::size_t f = 0; f < kFrames; ++f) {
        const double t = double(index * kFrames + f) / kRate;
        const float value = voiced ? float(0.3 * std::sin(2 * std::numbers::pi * 220 * t)) : 0.0f;
        frames[2 * f] = value;
        frames[2 * f + 1] = 0.8f * value;
    }
    return frames;
}

void report(const char* what, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros)
        sum += m;
    const double mean = sum / double(micros.size());
    const double budget = double(kFrames) / kRate * 1e6;
    std::printf("%-34s mean %7.1f us  median %7.1f us  p99 %7.1f us  max %7.1f us  = %.3f %% of %.1f ms\n",
                what, mean, micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back(),
                100.0 * mean / budget, budget / 1000.0);
}

}  // namespace

int main(int argc, char** argv)
{
    // The service logs every hundredth buffer: keep that out of the user's log.
    QTemporaryDir state;
    setenv("XDG_STATE_HOME", state.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    const std::size_t count = argc > 1 ? std::size_t(std::atol(argv[1])) : 20000;

    std::vector<std::vector<float>> input;
    for (std::size_t i = 0; i < 360; ++i)
        input.push_back(makeBuffer(i));

    {
        auto converter = AudioConverter::create(kRate, 2, 16000);
        std::vector<float> out;
        QString error;
        std::vector<double> micros;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& buffer = input[i % input.size()];
            const auto begin = Clock::now();
            converter->convert(buffer.data(), kFrames, out, error);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        }
        report("conversion only", micros);
    }

    for (const bool cloud : {false, true}) {
        auto engine = std::make_shared<FakeAudioEngine>();
        engine->format = {kRate, 2};
        AudioCaptureService service(engine);
        service.configureForCloudMode(cloud);
        std::size_t chunks = 0;
        service.startRecording(2.0, 0.04f, [&](std::vector<float>) { ++chunks; });
        std::vector<double> micros;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& buffer = input[i % input.size()];
            const auto begin = Clock::now();
            engine->deliver(buffer);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        }
        report(cloud ? "whole tap path, cloud (kept audio)" : "whole tap path, local", micros);
        std::printf("  %zu buffers (%.0f s of audio), %zu chunks\n", count,
                    double(count * kFrames) / kRate, chunks);
        service.stopRecording();
    }
    return 0;
}
