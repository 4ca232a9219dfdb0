// The engine against an independent float64 forward pass (tools/whisper-reference) on synthetic
// models: spectrogram, encoder output, logits after the prompt, no-speech probability and greedy
// tokens. Quantized weights are compared with their own dequantized values.

#include "engine/Model.h"
#include "engine/Recognizer.h"

#include "EngineFixtures.h"
#include "RoundingBounds.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

struct Expected
{
    std::string language;
    double noSpeech = 0;
    std::vector<int> prompt;
    std::vector<int> greedy;
};

Expected readExpected(const QString& path)
{
    Expected e;
    std::istringstream in(readFixture(path).toStdString());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "language")
            fields >> e.language;
        else if (key == "no_speech")
            fields >> e.noSpeech;
        else if (key == "prompt" || key == "greedy") {
            auto& list = key == "prompt" ? e.prompt : e.greedy;
            for (int id; fields >> id;)
                list.push_back(id);
        }
    }
    return e;
}

// Largest difference relative to the largest reference magnitude; `stride` samples the engine's
// values as the reference file did.
double relativeError(std::span<const float> actual, const std::vector<float>& reference, std::size_t stride)
{
    double maxDiff = 0, maxRef = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        maxDiff = std::max(maxDiff, std::abs(double(actual[i * stride]) - reference[i]));
        maxRef = std::max(maxRef, std::abs(double(reference[i])));
    }
    return maxDiff / std::max(maxRef, 1e-12);
}

} // namespace

class ReferenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesReference_data()
    {
        QTest::addColumn<QString>("caseName");
        // MURMORA_ENGINE_REFERENCE points at another folder laid out the same way, to check
        // models of the published shapes that are too large to commit.
        const QString root = qEnvironmentVariable("MURMORA_ENGINE_REFERENCE", engineData(QStringLiteral("reference")));
        const QStringList cases = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!cases.isEmpty());
        for (const QString& c : cases)
            QTest::newRow(qPrintable(c)) << (root + QLatin1Char('/') + c);
    }

    // Tolerances (RoundingBounds.h): the engine computes in f32 against f64 on the same weight
    // values. The spectrogram is two sums in a row (an FFT of 400 points, a mel band of 201
    // bins; the logarithm only shrinks a relative error). The encoder output carries the f32
    // error of its products, the logits also that of the decoder's and of the f16 cross cache.
    // The no-speech probability is a softmax entry: it moves by its logit's error less the
    // weighted mean of all logits' errors, at most twice the largest logit error, relatively.
    void matchesReference()
    {
        QFETCH(QString, caseName);
        const Expected expected = readExpected(caseName + QStringLiteral("/expected.txt"));
        const QString modelPath = QFileInfo(caseName).dir().absolutePath() + QLatin1String("/../")
            + QFileInfo(caseName).fileName() + QStringLiteral(".bin");
        auto model = whisper::Model::load(modelPath.toStdString());
        whisper::Recognizer recognizer(model);
        const std::vector<float> audio = readFloats(QFileInfo(caseName).dir().absolutePath()
                                                    + QStringLiteral("/../speech-2s.f32"));
        QVERIFY(!audio.empty());

        const std::vector<float> mel = recognizer.logMelWindow(audio);
        const whisper::HyperParameters& h = model->hyperParameters();
        using namespace roundingbounds;
        const double melError = relativeError(mel, readFloats(caseName + QStringLiteral("/mel-strided.f32")), 17);
        QVERIFY2(melError < f32Sums(2, 400), qPrintable(QString::number(melError)));

        const auto encoded = recognizer.encode(mel);
        const double encoderError = relativeError(encoded, readFloats(caseName + QStringLiteral("/encoder-strided.f32")), 7);
        QVERIFY2(encoderError < f32Sums(encoderProducts(h), longestSum(h)), qPrintable(QString::number(encoderError)));

        const auto logits = recognizer.prefill(expected.prompt);
        const std::vector<float> referenceLogits = readFloats(caseName + QStringLiteral("/logits.f32"));
        const double logitBound = f32Sums(encoderProducts(h) + decoderProducts(h), longestSum(h)) + f16CrossCache(h);
        const double logitError = relativeError(logits, referenceLogits, 1);
        QVERIFY2(logitError < logitBound, qPrintable(QString::number(logitError)));
        double largestLogit = 0;
        for (float v : referenceLogits)
            largestLogit = std::max(largestLogit, std::abs(double(v)));
        QVERIFY2(std::abs(recognizer.noSpeechProbability() - expected.noSpeech)
                     <= 2 * logitBound * largestLogit * expected.noSpeech,
                 qPrintable(QString::number(recognizer.noSpeechProbability()) + QLatin1Char(' ') + QString::number(expected.noSpeech)));

        const std::vector<int> greedy = recognizer.greedyTokens(audio, expected.language, int(expected.greedy.size()));
        QCOMPARE(greedy, expected.greedy);
    }
};

MURMORA_TEST_MAIN(ReferenceTest)
#include "ReferenceTest.moc"
