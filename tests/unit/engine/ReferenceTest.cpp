// The engine against an independent float64 forward pass (tools/whisper-reference) on synthetic
// models: spectrogram, encoder output, logits after the prompt, no-speech probability and greedy
// tokens. Quantized weights are compared with their own dequantized values.

#include "engine/Model.h"
#include "engine/Recognizer.h"

#include "EngineFixtures.h"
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

    // Tolerances: the engine computes in float32 (float16 and quantized weights widened to float32)
    // against float64; differences of a few 1e-5 relative are rounding, a wrong operation shows
    // as 1e-1 or more.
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
        QVERIFY2(relativeError(mel, readFloats(caseName + QStringLiteral("/mel-strided.f32")), 17) < 1e-5, "mel");

        const auto encoded = recognizer.encode(mel);
        const double encoderError = relativeError(encoded, readFloats(caseName + QStringLiteral("/encoder-strided.f32")), 7);
        QVERIFY2(encoderError < 1e-4, qPrintable(QString::number(encoderError)));

        const auto logits = recognizer.prefill(expected.prompt);
        const double logitError = relativeError(logits, readFloats(caseName + QStringLiteral("/logits.f32")), 1);
        QVERIFY2(logitError < 1e-4, qPrintable(QString::number(logitError)));
        QVERIFY2(std::abs(recognizer.noSpeechProbability() - expected.noSpeech) <= 1e-3 * expected.noSpeech,
                 qPrintable(QString::number(recognizer.noSpeechProbability()) + QLatin1Char(' ') + QString::number(expected.noSpeech)));

        const std::vector<int> greedy = recognizer.greedyTokens(audio, expected.language, int(expected.greedy.size()));
        QCOMPARE(greedy, expected.greedy);
    }
};

MURMORA_TEST_MAIN(ReferenceTest)
#include "ReferenceTest.moc"
