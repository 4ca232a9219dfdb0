// Speed and memory of the Whisper engine on a model file (for example a synthetic base-shaped
// f16 model from tools/whisper-reference/generate_model.py):
//
//     bench_engine MODEL [repeats]
//
// Prints model load time, one 30 s encoder pass, the decoder's time per token, a whole 10 s
// chunk decoded to 30 tokens, and peak resident memory. MURMORA_ENGINE_THREADS limits the pool.
//
// A decoder step reads every decoder weight, the token table and the cross-attention cache once,
// so memory bandwidth sets its floor: the bench prints the bytes of one step, the read bandwidth
// of all the pool's threads on a buffer of that size, the floor (bytes / bandwidth) and the ratio
// of the measured step to it.
//
// Then the step's phases, each timed alone over its own weights: an empty pool dispatch, the
// token-table readout (logits), and every decoder layer's weight products; what is left of a
// step is attention, norms and the dispatches between them.

#include "engine/EngineError.h"
#include "engine/Kernels.h"
#include "engine/Matmul.h"
#include "engine/Model.h"
#include "engine/ModelWeights.h"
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

std::size_t matrixBytes(const whisper::WeightMatrix& m)
{
    return static_cast<std::size_t>(m.rows) * m.rowBytes;
}

// Bytes a decoder step at `position` reads: every decoder matrix but the cross keys' and values'
// (those run once per window), the token table for the logits, the f16 cross-attention keys and
// values, and the f32 self-attention cache up to the position. Norms and biases (a few hundred
// kB) are left out.
double stepBytes(const whisper::Model& model, int position)
{
    const auto& h = model.hyperParameters();
    const auto& w = model.weights();
    std::size_t bytes = matrixBytes(w.tokenEmbedding);
    for (const auto& b : w.decoder) {
        for (const auto* m : {&b.attn.query.weight, &b.attn.key.weight, &b.attn.value.weight, &b.attn.out.weight,
                              &b.crossAttn.query.weight, &b.crossAttn.out.weight, &b.mlp0.weight, &b.mlp2.weight})
            bytes += matrixBytes(*m);
    }
    const std::size_t layers = w.decoder.size(), d = static_cast<std::size_t>(h.nTextState);
    bytes += layers * 2 * static_cast<std::size_t>(h.nAudioCtx) * d * 2;
    bytes += layers * 2 * static_cast<std::size_t>(position) * d * 4;
    return static_cast<double>(bytes);
}

// Read bandwidth of all the pool's threads over a buffer of `bytes`, in bytes per millisecond:
// the best of 30 passes, each summing the buffer with the engine's vector kernel.
double readBandwidth(double bytes)
{
    auto& pool = whisper::ThreadPool::shared();
    std::vector<float> buffer(static_cast<std::size_t>(bytes / sizeof(float)), 1.0f);
    constexpr std::size_t kBlock = 16384; // floats per task
    const std::size_t blocks = (buffer.size() + kBlock - 1) / kBlock;
    std::vector<double> sums(static_cast<std::size_t>(pool.size()), 0.0);
    double best = 1e30;
    for (int pass = 0; pass < 30; ++pass) {
        const auto start = Clock::now();
        pool.parallelFor(blocks, 1, [&](std::size_t begin, std::size_t end, int worker) {
            for (std::size_t b = begin; b < end; ++b) {
                const std::size_t first = b * kBlock;
                const int n = static_cast<int>(std::min(kBlock, buffer.size() - first));
                sums[static_cast<std::size_t>(worker)] += whisper::kernels::dot(buffer.data() + first, buffer.data() + first, n);
            }
        });
        best = std::min(best, millisecondsSince(start));
    }
    if (sums[0] < 0)
        std::printf("(impossible sum)\n");
    return bytes / best;
}

// Median time in ms of one call of f over `calls` calls.
template<typename F>
double medianCall(int calls, F&& f)
{
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        f();
        times.push_back(millisecondsSince(start));
    }
    return median(times);
}

void printPhases(const whisper::Model& model, double stepMs, double bandwidth)
{
    auto& pool = whisper::ThreadPool::shared();
    const auto& w = model.weights();
    const int d = model.hyperParameters().nTextState;
    whisper::MatmulScratch scratch;
    whisper::matmul::prepare(scratch, pool, 0, 4 * d);
    std::vector<float> x(static_cast<std::size_t>(4 * d), 0.01f), y(static_cast<std::size_t>(model.hyperParameters().nVocab));
    std::vector<float> q(static_cast<std::size_t>(d)), k(q.size()), v(q.size());
    static const std::vector<float> noBias;

    std::atomic<int> sink{0};
    const double dispatch = medianCall(2000, [&] {
        pool.parallelFor(static_cast<std::size_t>(4 * pool.size()), 1, [&](std::size_t b, std::size_t, int) {
            if (b == 1u << 30)
                sink.fetch_add(1);
        });
    });
    const double logitsBytes = static_cast<double>(matrixBytes(w.tokenEmbedding));
    const double logits = medianCall(50, [&] {
        whisper::matmul::linear(pool, w.tokenEmbedding, noBias, x.data(), 1, y.data(), scratch);
    });
    double productBytes = 0;
    for (const auto& b : w.decoder)
        for (const auto* m : {&b.attn.query.weight, &b.attn.key.weight, &b.attn.value.weight, &b.attn.out.weight,
                              &b.crossAttn.query.weight, &b.crossAttn.out.weight, &b.mlp0.weight, &b.mlp2.weight})
            productBytes += static_cast<double>(matrixBytes(*m));
    const double products = medianCall(50, [&] {
        for (const auto& b : w.decoder) {
            const whisper::matmul::LinearTarget qkv[3] = {
                {&b.attn.query.weight, &b.attn.query.bias, q.data()},
                {&b.attn.key.weight, &b.attn.key.bias, k.data()},
                {&b.attn.value.weight, &b.attn.value.bias, v.data()},
            };
            whisper::matmul::linearBatch(pool, qkv, 3, x.data(), 1, scratch);
            whisper::matmul::linear(pool, b.attn.out.weight, b.attn.out.bias, x.data(), 1, y.data(), scratch);
            whisper::matmul::linear(pool, b.crossAttn.query.weight, b.crossAttn.query.bias, x.data(), 1, y.data(), scratch);
            whisper::matmul::linear(pool, b.crossAttn.out.weight, b.crossAttn.out.bias, x.data(), 1, y.data(), scratch);
            whisper::matmul::linear(pool, b.mlp0.weight, b.mlp0.bias, x.data(), 1, y.data(), scratch);
            whisper::matmul::linear(pool, b.mlp2.weight, b.mlp2.bias, y.data(), 1, x.data(), scratch);
        }
    });
    std::printf("step phases (each alone): pool dispatch %.4f ms; logits %.3f ms (%.1f MB, %.2f x its floor); "
                "layer products %.3f ms (%.1f MB, %.2f x its floor, %zu dispatches); rest %.3f ms\n",
                dispatch, logits, logitsBytes / 1e6, logits / (logitsBytes / bandwidth), products, productBytes / 1e6,
                products / (productBytes / bandwidth), 6 * w.decoder.size(), stepMs - logits - products);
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
        std::printf("decoder: %.2f ms per token (median over %d steps; min %.2f; %ld heap allocations in them)\n",
                    median(tokenTimes), steps, *std::min_element(tokenTimes.begin(), tokenTimes.end()),
                    stepAllocations);
        const double bytes = stepBytes(*model, 4 + steps / 2);
        const double bandwidth = readBandwidth(bytes);
        std::printf("decoder floor: a step reads %.1f MB; %d threads read a buffer of that size at %.1f GB/s; floor "
                    "%.2f ms; step / floor %.2f (median), %.2f (min)\n",
                    bytes / 1e6, whisper::ThreadPool::shared().size(), bandwidth / 1e6, bytes / bandwidth,
                    median(tokenTimes) / (bytes / bandwidth),
                    *std::min_element(tokenTimes.begin(), tokenTimes.end()) / (bytes / bandwidth));
        printPhases(*model, median(tokenTimes), bandwidth);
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
