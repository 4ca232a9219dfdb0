// Real-time factor of recognition on the recorded speech clips: processing time divided by the
// length of the audio, for each export of the test model (lower is faster; 0.1 = ten times
// faster than real time).
//
//   bench_speech [rounds] [fixture folder]

#include "SpeechClips.h"
#include "engine/EngineError.h"
#include "engine/Model.h"
#include "engine/Recognizer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string folder = argc > 2 ? argv[2] : MURMORA_SPEECH_DATA;
    try {
        std::vector<std::vector<float>> clips;
        double audioSeconds = 0.0;
        for (const auto& clip : speechclips::readTable(folder)) {
            clips.push_back(speechclips::readWav(folder + "/" + clip.file));
            audioSeconds += double(clips.back().size()) / 16000.0;
        }
        std::printf("%zu clips, %.1f s of audio, %d rounds\n", clips.size(), audioSeconds, rounds);
        for (const char* name : {"model-f16.bin", "model-q8_0.bin"}) {
            whisper::Recognizer recognizer(whisper::Model::load(folder + "/" + name));
            recognizer.transcribe(clips.front()); // warm up caches and the worker pool
            std::vector<double> times;
            for (int r = 0; r < rounds; ++r) {
                const auto start = std::chrono::steady_clock::now();
                for (const auto& samples : clips)
                    recognizer.transcribe(samples);
                times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::sort(times.begin(), times.end());
            const double median = times[times.size() / 2];
            std::printf("%-16s median %.3f s per round, real-time factor %.4f (%.0fx real time), %.1f ms per clip\n",
                        name, median, median / audioSeconds, audioSeconds / median, 1000.0 * median / double(clips.size()));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_speech: %s\n", e.what());
        return 1;
    }
    return 0;
}
