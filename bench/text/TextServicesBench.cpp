// Time per call of the text services on a dictation-sized text: spoken punctuation on a finished
// dictation, command detection on a chunk, and the WAV encoding of a five-minute recording.
#include "services/cloud/GroqTranscriptionService.h"
#include "services/text/SmartPunctuationService.h"
#include "services/text/VoiceCommandService.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

double microsecondsPerCall(int calls, const std::function<void()>& call)
{
    call();  // first use builds the phrase sets and compiles the expressions
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i)
        call();
    return double(timer.nsecsElapsed()) / 1000.0 / calls;
}

}  // namespace

int main()
{
    // About 200 words, as a two-minute dictation gives.
    QString dictation;
    for (int i = 0; i < 20; ++i)
        dictation += QStringLiteral("so I went to the shop comma bought some milk full stop then new line "
                                    "I asked open quote why close quote question mark ");
    volatile qsizetype sink = 0;
    std::printf("punctuation, %lld chars: %.1f us/call\n", static_cast<long long>(dictation.size()),
                microsecondsPerCall(200, [&] { sink = sink + SmartPunctuationService::apply(dictation).size(); }));

    const QString chunk = QStringLiteral("please copy the file to the desktop");
    std::printf("command detection, %lld chars: %.2f us/call\n", static_cast<long long>(chunk.size()),
                microsecondsPerCall(20000, [&] { sink = sink + int(VoiceCommandService::detect(chunk)); }));

    std::vector<float> recording(5 * 60 * 16000);
    for (size_t i = 0; i < recording.size(); ++i)
        recording[i] = float(std::sin(double(i) * 0.01));
    std::printf("WAV of 5 minutes: %.1f ms/call\n",
                microsecondsPerCall(10, [&] { sink = sink + GroqTranscriptionService::createWAV(recording).size(); }) / 1000.0);
    return 0;
}
