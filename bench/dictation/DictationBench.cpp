// Stop-to-pasted latency of a local push-to-talk dictation in the built program, with the speech
// test model: Left Alt held with xdotool, an espeak-ng sentence played into the session's virtual
// microphone, Alt let go right after it, and the text pasted into another application's field.
// Figures come from the program's own log: "SESSION: stop→pasted" (the whole time and the final
// chunk's recognition) and "Audio stop grace"; the rest is the finishing and the paste request.
// The time from the key release to the text showing in the field is measured from outside.
//
// Run inside the headless desktop session (scripts/headless-session.sh):
//   bench_dictation [runs]        (default 10)

#include "FakeModelHub.h"
#include "MurmoraProgram.h"
#include "SpokenAudio.h"
#include "TextFieldWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const QString kSentence = QStringLiteral("hello mary comma how are you question mark");

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted(5000))
        return false;
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void report(const char* what, const std::vector<double>& values)
{
    std::printf("%-40s median %6.0f ms  min %6.0f ms  max %6.0f ms\n", what, median(values),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()));
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

[[noreturn]] void fail(const QString& why, const MurmoraProgram* program = nullptr)
{
    std::fprintf(stderr, "bench_dictation: %s\n", qPrintable(why));
    if (program)
        std::fprintf(stderr, "%s\n", qPrintable(program->diagnostics()));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (qEnvironmentVariable("HEADLESS_MIC_FEED_SINK").isEmpty())
        fail(QStringLiteral("run inside the headless desktop session (scripts/headless-session.sh)"));

    QFile modelFile(QStringLiteral(MURMORA_SPEECH_DATA "/model-f16.bin"));
    if (!modelFile.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no speech test model"));
    FakeModelHub hub;
    hub.publish(QStringLiteral("ggml-base.bin"), modelFile.readAll());
    const auto speech = spoken::synthesise(kSentence);
    if (!speech)
        fail(QStringLiteral("espeak-ng or sox failed"));

    // One program folder for all runs: the first start downloads the model, later ones load it
    // from disk. Each run is a fresh start, so every dictation is the first of its program.
    MurmoraProgram program(QStringLiteral(MURMORA_BINARY));
    program.setSetting(QStringLiteral("modelHubEndpointBase"), hub.baseUrl());
    program.setSetting(QStringLiteral("selectedModel"), QStringLiteral("base"));
    TextFieldWindow window(QStringLiteral(DICTATION_TARGET));
    if (!window.start())
        fail(QStringLiteral("the text field window did not start"));

    static const QRegularExpression timing(
        QStringLiteral("^SESSION: stop→pasted (\\d+)ms \\(final-chunk (\\d+)ms, cleanup (\\d+)ms, chars (\\d+), engine=local\\)$"));
    static const QRegularExpression grace(QStringLiteral("^Audio stop grace: (\\d+)ms"));
    std::vector<double> total, graceMs, finalChunk, rest, outside;
    for (int run = 1; run <= runs; ++run) {
        if (!program.start())
            fail(QStringLiteral("the program did not start"));
        if (!program.waitForLog(QStringLiteral("Setup done. Model loaded: true"), 60000, 2 * run))
            fail(QStringLiteral("the model did not load"), &program);
        const QString before = window.text();
        xdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")});
        if (!program.waitForLog(QStringLiteral("Starting recording — device: "), 10000, run))
            fail(QStringLiteral("the recording did not start"), &program);
        spoken::playIntoMicrophone(*speech);
        QElapsedTimer released;
        released.start();
        xdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
        if (!waitUntil([&] { return window.text() != before; }, 20000))
            fail(QStringLiteral("nothing was pasted"), &program);
        outside.push_back(double(released.elapsed()));
        const auto line = program.waitForLog(QStringLiteral("SESSION: stop→pasted "), 10000, run);
        const auto graceLine = program.waitForLog(QStringLiteral("Audio stop grace: "), 10000, run);
        const QRegularExpressionMatch t = line ? timing.match(*line) : QRegularExpressionMatch();
        const QRegularExpressionMatch g = graceLine ? grace.match(*graceLine) : QRegularExpressionMatch();
        if (!t.hasMatch() || !g.hasMatch())
            fail(QStringLiteral("no timing lines"), &program);
        total.push_back(t.captured(1).toDouble());
        finalChunk.push_back(t.captured(2).toDouble());
        graceMs.push_back(g.captured(1).toDouble());
        rest.push_back(total.back() - graceMs.back() - finalChunk.back() - t.captured(3).toDouble());
        std::printf("run %2d: stop→pasted %4.0f ms (grace %3.0f, final chunk %3.0f, finishing and paste %3.0f); "
                    "in the field after %4.0f ms; text %s\n",
                    run, total.back(), graceMs.back(), finalChunk.back(), rest.back(), outside.back(),
                    qPrintable(window.text().mid(before.size()).trimmed()));
        if (!program.stop())
            fail(QStringLiteral("the program did not end cleanly"), &program);
    }

    std::printf("\n%d local push-to-talk dictations, load average %s\n", runs, loadAverage().c_str());
    report("stop→pasted (program's log)", total);
    report("  grace", graceMs);
    report("  final-chunk recognition", finalChunk);
    report("  finishing and paste request", rest);
    report("key release → text in the field", outside);
    return 0;
}
