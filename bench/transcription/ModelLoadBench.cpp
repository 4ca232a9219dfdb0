// What the warm-up buys: time to load a model file with its warm-up pass, then the first and the
// second transcription of a 10 s chunk.
//
//   bench_model_load <ggml model file>
#include "services/LocalRecognizer.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <ggml model file>\n", argv[0]);
        return 2;
    }
    std::vector<float> chunk(16000 * 10);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = 0.1f * float((i * 2654435761u) % 2001) / 1000.0f - 0.1f;
    whisper::DecodingOptions options;
    options.maxFallbacks = 0;

    QElapsedTimer timer;
    timer.start();
    const std::shared_ptr<LocalRecognizer> recognizer = LocalRecognizer::load(QString::fromLocal8Bit(argv[1]));
    const double load = timer.nsecsElapsed() / 1e6;
    timer.restart();
    recognizer->transcribe(chunk, options);
    const double first = timer.nsecsElapsed() / 1e6;
    timer.restart();
    recognizer->transcribe(chunk, options);
    const double second = timer.nsecsElapsed() / 1e6;

    std::printf("load + warm-up %.0f ms; first 10 s chunk %.0f ms; second %.0f ms\n", load, first, second);
    return 0;
}
