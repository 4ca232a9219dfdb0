// The recognition engine on real speech: a small model trained on espeak-ng speech
// (tools/test-model) and clips spoken by voices that its training never heard.

#include "TestEnvironment.h"

#include "../../unit/engine/RoundingBounds.h"
#include "SpeechClips.h"
#include "engine/EngineError.h"
#include "engine/Model.h"
#include "engine/Recognizer.h"
#include "engine/SpecialTokens.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

using whisper::Model;
using whisper::Recognizer;

namespace {

// Clips the reference decodes right, with what was spoken.
const struct {
    const char* clip;
    const char* text;
} kUnderstood[] = {
    {"say00", "scratch that"},
    {"say01", "select all"},
    {"say02", "hello mary comma how are you question mark"},
    {"say03", "new line"},
    {"say04", "press enter"},
    {"say05", "copy that"},
    {"say06", "delete last word"},
    {"say07", "stop recording"},
    {"say08", "undo that"},
    {"say09", "clear all"},
    {"say10", "paste it"},
    {"say11", "never mind"},
    {"say12", "good morning john comma is it ready question mark"},
    {"say15", "see you tomorrow period"},
    {"clip2_00008", "dear john comma can we meet question mark"},
};

std::string dataFolder()
{
    return (qEnvironmentVariable("MURMORA_TEST_DATA") + QStringLiteral("/speech")).toStdString();
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

std::string transcript(Recognizer& recognizer, const std::vector<float>& samples)
{
    std::string text;
    for (const auto& segment : recognizer.transcribe(samples))
        text += segment.text;
    return trimmed(text);
}

QString describe(const std::vector<int>& tokens)
{
    QStringList ids;
    for (int id : tokens)
        ids << QString::number(id);
    return ids.join(QLatin1Char(' '));
}

} // namespace

class SpeechRecognitionTest : public QObject
{
    Q_OBJECT

    std::vector<speechclips::Clip> m_clips;
    std::unique_ptr<Recognizer> m_f16;
    std::unique_ptr<Recognizer> m_q8;

    const speechclips::Clip& clip(const QString& file) const
    {
        for (const auto& c : m_clips)
            if (QString::fromStdString(c.file) == file)
                return c;
        qFatal("no clip %s in the reference table", qPrintable(file));
    }

    std::vector<float> samples(const speechclips::Clip& c) const
    {
        return speechclips::readWav(dataFolder() + "/" + c.file);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("MURMORA_TEST_DATA"), "MURMORA_TEST_DATA is not set");
        m_clips = speechclips::readTable(dataFolder());
        QVERIFY(m_clips.size() > 10);
        m_f16 = std::make_unique<Recognizer>(Model::load(dataFolder() + "/model-f16.bin"));
        m_q8 = std::make_unique<Recognizer>(Model::load(dataFolder() + "/model-q8_0.bin"));
    }

    // The engine decodes exactly what the training-side model decodes, clip by clip, for both
    // weight types (each against the reference run on the same stored weight values).
    void greedyTokensEqualReference_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("quantized");
        for (const auto& c : m_clips) {
            const QString file = QString::fromStdString(c.file);
            QTest::newRow(qPrintable(file + QStringLiteral(" f16"))) << file << false;
            QTest::newRow(qPrintable(file + QStringLiteral(" q8_0"))) << file << true;
        }
    }

    void greedyTokensEqualReference()
    {
        QFETCH(QString, file);
        QFETCH(bool, quantized);
        const auto& c = clip(file);
        const auto tokens = (quantized ? m_q8 : m_f16)->greedyTokens(samples(c));
        const auto& expected = quantized ? c.q8Tokens : c.f16Tokens;
        QVERIFY2(tokens == expected, qPrintable(QStringLiteral("engine [%1] reference [%2]")
                                                    .arg(describe(tokens), describe(expected))));
    }

    // Whole recognition (fallback, thresholds) of clips the model gets right: spoken commands and
    // sentences with spoken punctuation words come out as the exact words.
    void understandsSpeech_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        for (const auto& row : kUnderstood)
            QTest::newRow(row.text) << QStringLiteral("clips/%1.wav").arg(QLatin1String(row.clip))
                                    << QString::fromLatin1(row.text);
    }

    void understandsSpeech()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        const auto& c = clip(file);
        QCOMPARE(QString::fromStdString(c.text), expected); // the table names what was spoken
        const auto s = samples(c);
        QCOMPARE(QString::fromStdString(transcript(*m_f16, s)), expected);
        QCOMPARE(QString::fromStdString(transcript(*m_q8, s)), expected);
    }

    // The logits after the prompt, compared over every id the vocabulary's texts use: the f16
    // engine with the f32 PyTorch reference run on the same weight values, and the q8_0 engine
    // with that same reference (the quantization error of the export). The allowed difference is
    // the largest reference logit times the relative bound of RoundingBounds.h: f32 sums and the
    // f16 cross cache for both, the q8_0 weights as well for q8_0 (about 2e-3 and 0.3 here;
    // measured 1.0e-3 and 0.12 with every OpenBLAS core type), plus the fixture's printed
    // rounding (5 decimals). The reference's own f32 sums count as a second engine's (twice).
    void firstStepLogitsMatchReference_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("quantized");
        for (const auto& row : speechclips::readLogits(dataFolder())) {
            const QString file = QString::fromStdString(row.file);
            QTest::newRow(qPrintable(file + QStringLiteral(" f16"))) << file << false;
            QTest::newRow(qPrintable(file + QStringLiteral(" q8_0"))) << file << true;
        }
    }

    void firstStepLogitsMatchReference()
    {
        QFETCH(QString, file);
        QFETCH(bool, quantized);
        std::vector<float> expected;
        for (auto& row : speechclips::readLogits(dataFolder()))
            if (QString::fromStdString(row.file) == file)
                expected = std::move(row.values);
        Recognizer& r = quantized ? *m_q8 : *m_f16;
        const auto special = whisper::SpecialTokens::forVocabularySize(r.model().hyperParameters().nVocab);
        const std::vector<float> mel = r.logMelWindow(samples(clip(file)));
        r.encode(mel);
        const std::vector<int> prompt{special.startOfTranscript, special.startOfTranscript + 1, special.transcribe,
                                      special.noTimestamps};
        const auto logits = r.prefill(prompt);
        float worst = 0.0f, largest = 0.0f;
        for (std::size_t id = 0; id + 1 < expected.size(); ++id)
            worst = std::max(worst, std::abs(logits[id] - expected[id]));
        worst = std::max(worst, std::abs(logits[std::size_t(special.endOfText)] - expected.back()));
        for (float v : expected)
            largest = std::max(largest, std::abs(v));

        const auto& h = r.model().hyperParameters();
        using namespace roundingbounds;
        double relative = 2 * f32Sums(encoderProducts(h) + decoderProducts(h), longestSum(h)) + f16CrossCache(h);
        if (quantized)
            relative += q8Weights(quantizedProducts(h));
        const double tolerance = relative * largest + 5e-6;
        QVERIFY2(worst <= tolerance,
                 qPrintable(QStringLiteral("largest difference %1, allowed %2").arg(worst).arg(tolerance)));
    }

    // Digital silence and noise alone: the model flags no speech, the window is dropped, no text.
    void silenceGivesNoText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("silence") << QStringLiteral("clips/silence.wav");
        QTest::newRow("noise") << QStringLiteral("clips/noise.wav");
    }

    void silenceGivesNoText()
    {
        QFETCH(QString, file);
        const auto s = samples(clip(file));
        for (Recognizer* r : {m_f16.get(), m_q8.get()}) {
            QVERIFY(r->transcribe(s).empty());
            whisper::DecodingOptions keep;
            keep.keepSilentWindows = true;
            const auto segments = r->transcribe(s, keep);
            QCOMPARE(segments.size(), std::size_t(1));
            QVERIFY(segments[0].silent);
            QVERIFY2(segments[0].noSpeechProbability > 0.6f,
                     qPrintable(QString::number(segments[0].noSpeechProbability)));
        }
    }
};

MURMORA_TEST_MAIN(SpeechRecognitionTest)
#include "SpeechRecognitionTest.moc"
