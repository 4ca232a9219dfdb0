// Speed and memory of the Whisper engine on a model file (for example a synthetic base-shaped
// f16 model from tools/whisper-reference/generate_model.py):
//
//     bench_engine MODEL [repeats]
//
// Prints model load time, one 30 s encoder pass, the decoder's time per token, a whole 10 s
// chunk decoded to 30 tokens, and peak resident memory. MURMORA_ENGINE_THREADS limits the pool.

#include "engine/EngineError.h"
#include "engine/Kernels.h"
#include "engine/Model.h"
#include "engine/Recognizer.h"
#include "engine/ThreadPool.h"

#include <cblas.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Counts heap allocations, to show that a decoder step makes none.
static std::atomic<long> g_allocations{0};

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Resident memory now, in MB.
double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<float> speechLike(double seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        phase += 2 * M_PI * (140 + 30 * std::sin(2 * M_PI * 0.7 * t)) / 16000.0;
        double voiced = 0;
        for (int k = 1; k < 12; ++k)
            voiced += std::sin(k * phase) / k;
        const double envelope = std::pow(std::max(0.0, std::sin(2 * M_PI * 3.5 * t)), 2);
        samples[i] = static_cast<float>(0.25 * voiced * envelope);
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODEL [repeats]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    try {
        struct stat info {};
        stat(argv[1], &info);
        auto start = Clock::now();
        auto model = whisper::Model::load(argv[1]);
        const double loadMs = millisecondsSince(start);
        const double afterLoad = residentMb();
        whisper::Recognizer recognizer(model);
        const double afterRecognizer = residentMb();
        const auto& h = model->hyperParameters();
        std::printf("model: width %d, %d+%d layers, file %.1f MB; threads %d; AVX2 kernels %s; OpenBLAS %s (%s)\n",
                    h.nAudioState, h.nAudioLayer, h.nTextLayer, static_cast<double>(info.st_size) / 1e6,
                    whisper::ThreadPool::shared().size(), whisper::kernels::usesAvx2() ? "yes" : "no",
                    openblas_get_corename(), openblas_get_config());
        std::printf("load: %.1f ms\n", loadMs);

        const std::vector<float> audio = speechLike(10.0);
        const std::vector<float> mel = recognizer.logMelWindow(audio);
        recognizer.encode(mel); // warm-up

        std::vector<double> melTimes, encodeTimes, tokenTimes, chunkTimes;
        const int steps = 100;
        long stepAllocations = 0;
        for (int r = 0; r < repeats; ++r) {
            start = Clock::now();
            recognizer.logMelWindow(audio);
            melTimes.push_back(millisecondsSince(start));

            start = Clock::now();
            recognizer.encode(mel);
            encodeTimes.push_back(millisecondsSince(start));

            const std::vector<int> prompt = {50258, 50259, 50359, 50363};
            recognizer.prefill(prompt);
            const long allocationsBefore = g_allocations.load();
            start = Clock::now();
            int token = 1000;
            for (int s = 0; s < steps; ++s) {
                const auto logits = recognizer.decodeStep(token);
                token = static_cast<int>(std::max_element(logits.begin(), logits.begin() + 50257) - logits.begin());
            }
            const double perToken = millisecondsSince(start) / steps;
            stepAllocations = g_allocations.load() - allocationsBefore;
            tokenTimes.push_back(perToken);

            start = Clock::now();
            const auto tokens = recognizer.greedyTokens(audio, "en", 30);
            chunkTimes.push_back(millisecondsSince(start));
            if (tokens.size() != 30)
                std::printf("(chunk ended after %zu tokens)\n", tokens.size());
        }
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("log-mel of 10 s: %.1f ms (median of %d)\n", median(melTimes), repeats);
        std::printf("encoder, one 30 s window: %.1f ms (median; min %.1f)\n", median(encodeTimes),
                    *std::min_element(encodeTimes.begin(), encodeTimes.end()));
        std::printf("decoder: %.2f ms per token (median over %d steps; %ld heap allocations in them)\n",
                    median(tokenTimes), steps, stepAllocations);
        std::printf("10 s chunk, 30 tokens: %.1f ms (median; min %.1f)\n", median(chunkTimes),
                    *std::min_element(chunkTimes.begin(), chunkTimes.end()));
        std::printf("peak resident memory: %.1f MB (%.2f x the file); %.1f MB after loading, %.1f MB with the "
                    "recognizer's buffers\n",
                    static_cast<double>(usage.ru_maxrss) / 1e3,
                    static_cast<double>(usage.ru_maxrss) * 1e3 / static_cast<double>(info.st_size), afterLoad,
                    afterRecognizer);
    } catch (const whisper::EngineError& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
