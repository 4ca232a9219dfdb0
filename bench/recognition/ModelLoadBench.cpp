// What the warm-up buys: a model loaded cold (file read, no pass yet) against one loaded with its
// warm-up pass (LocalRecognizer::load), each followed by two 10 s chunks of at most 30 tokens.
//
//   bench_model_load <ggml model file>
#include "engine/Model.h"
#include "engine/Recognizer.h"
#include "services/recognition/LocalRecognizer.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <vector>

namespace {

double milliseconds(QElapsedTimer& timer)
{
    const double elapsed = timer.nsecsElapsed() / 1e6;
    timer.restart();
    return elapsed;
}

}  // namespace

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
    options.maxTokensPerWindow = 30;

    QElapsedTimer timer;
    timer.start();
    whisper::Recognizer cold(whisper::Model::load(argv[1]));
    const double coldLoad = milliseconds(timer);
    cold.transcribe(chunk, options);
    const double coldFirst = milliseconds(timer);
    cold.transcribe(chunk, options);
    const double coldSecond = milliseconds(timer);

    const std::shared_ptr<LocalRecognizer> warm = LocalRecognizer::load(QString::fromLocal8Bit(argv[1]));
    const double warmLoad = milliseconds(timer);
    warm->transcribe(chunk, options);
    const double warmFirst = milliseconds(timer);
    warm->transcribe(chunk, options);
    const double warmSecond = milliseconds(timer);

    std::printf("cold: load %.0f ms, first chunk %.0f ms, second %.0f ms\n", coldLoad, coldFirst, coldSecond);
    std::printf("warm: load + warm-up %.0f ms, first chunk %.0f ms, second %.0f ms\n", warmLoad, warmFirst, warmSecond);
    return 0;
}
