// Whole-recording transcription on a small synthetic model: windows, the tail rule, the abort
// hook and the errors at the boundary.

#include "engine/EngineError.h"
#include "engine/Model.h"
#include "engine/Recognizer.h"

#include "EngineFixtures.h"
#include "RoundingBounds.h"
#include "TestEnvironment.h"

#include <cmath>
#include <thread>

namespace {

std::vector<float> tone(double seconds)
{
    std::vector<float> samples(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(0.07 * double(i)) * std::sin(0.0004 * double(i)));
    return samples;
}

whisper::EngineError::Kind errorKind(const std::function<void()>& call)
{
    try {
        call();
    } catch (const whisper::EngineError& e) {
        return e.kind();
    }
    return whisper::EngineError::Kind::Internal;
}

} // namespace

class RecognizerTest : public QObject
{
    Q_OBJECT

private:
    std::shared_ptr<const whisper::Model> m_model;

    whisper::DecodingOptions quick()
    {
        whisper::DecodingOptions options;
        options.maxTokensPerWindow = 4;
        options.maxFallbacks = 0;
        options.keepSilentWindows = true;
        return options;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_model = whisper::Model::load(engineData(QStringLiteral("very-small-mixed.bin")).toStdString());
    }

    void windows_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QList<double>>("ends");
        QTest::newRow("empty") << 0.0 << QList<double>{};
        QTest::newRow("shorter than the clip time") << 0.5 << QList<double>{0.5};
        QTest::newRow("one window") << 12.0 << QList<double>{12.0};
        QTest::newRow("short tail dropped") << 30.8 << QList<double>{30.0};
        QTest::newRow("three windows") << 65.0 << QList<double>{30.0, 60.0, 65.0};
    }

    void windows()
    {
        QFETCH(double, seconds);
        QFETCH(QList<double>, ends);
        whisper::Recognizer recognizer(m_model);
        const auto segments = recognizer.transcribe(tone(seconds), quick());
        QCOMPARE(qsizetype(segments.size()), ends.size());
        double start = 0.0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            QCOMPARE(segments[i].startSeconds, start);
            QCOMPARE(segments[i].endSeconds, ends[qsizetype(i)]);
            QVERIFY(segments[i].silent || !segments[i].tokens.empty());
            start = segments[i].endSeconds;
        }
    }

    void sameInputSameOutput()
    {
        whisper::Recognizer recognizer(m_model);
        auto options = quick();
        options.temperature = 0.6f; // sampled: the seed makes it repeatable
        const auto a = recognizer.transcribe(tone(3.0), options);
        const auto b = recognizer.transcribe(tone(3.0), options);
        QCOMPARE(a.size(), std::size_t(1));
        QCOMPARE(a[0].tokens, b[0].tokens);
        QCOMPARE(a[0].text, b[0].text);
    }

    // Recognizers sharing one model on several threads at once give what each gives alone.
    void recognizersShareAModelAcrossThreads()
    {
        auto options = quick();
        options.maxTokensPerWindow = 16;
        options.temperature = 0.4f;
        const std::vector<std::vector<float>> inputs = {tone(3.0), tone(7.5), tone(31.5)};
        std::vector<std::vector<whisper::Segment>> alone;
        for (const auto& input : inputs)
            alone.push_back(whisper::Recognizer(m_model).transcribe(input, options));

        std::vector<std::vector<whisper::Segment>> together(inputs.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            threads.emplace_back([&, i] {
                whisper::Recognizer recognizer(m_model);
                for (int round = 0; round < 3; ++round)
                    together[i] = recognizer.transcribe(inputs[i], options);
            });
        }
        for (auto& t : threads)
            t.join();
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            QCOMPARE(together[i].size(), alone[i].size());
            for (std::size_t s = 0; s < alone[i].size(); ++s) {
                QCOMPARE(together[i][s].tokens, alone[i][s].tokens);
                QCOMPARE(together[i][s].noSpeechProbability, alone[i][s].noSpeechProbability);
            }
        }
    }

    // A prompt longer than one decoder pass gives what the cached steps give.
    void longPrefillMatchesSteps()
    {
        whisper::Recognizer recognizer(m_model);
        recognizer.encode(recognizer.logMelWindow(tone(2.0)));
        std::vector<int> tokens = {50258, 50259, 50359, 50363};
        for (int i = 0; i < 36; ++i)
            tokens.push_back(1000 + 37 * i);
        const auto whole = recognizer.prefill(tokens);
        const std::vector<float> prefilled(whole.begin(), whole.end());
        const float noSpeech = recognizer.noSpeechProbability();

        recognizer.prefill(std::span<const int>(tokens).first(4));
        QCOMPARE(recognizer.noSpeechProbability(), noSpeech);
        std::span<const float> stepped;
        for (std::size_t i = 4; i < tokens.size(); ++i)
            stepped = recognizer.decodeStep(tokens[i]);
        // The two differ only in the order of the decoder's f32 sums (a pass of 32 rows goes
        // through sgemm, single rows through the streamed kernels; RoundingBounds.h).
        float maxDiff = 0.0f, largest = 0.0f;
        for (std::size_t i = 0; i < prefilled.size(); ++i) {
            maxDiff = std::max(maxDiff, std::abs(prefilled[i] - stepped[i]));
            largest = std::max(largest, std::abs(prefilled[i]));
        }
        const auto& h = m_model->hyperParameters();
        const double bound = roundingbounds::f32Sums(roundingbounds::decoderProducts(h), roundingbounds::longestSum(h)) * largest;
        QVERIFY2(maxDiff < bound, qPrintable(QString::number(maxDiff) + QLatin1Char(' ') + QString::number(bound)));
    }

    void errorsAtTheBoundary()
    {
        whisper::Recognizer recognizer(m_model);
        using Kind = whisper::EngineError::Kind;
        auto options = quick();
        options.language = "xx";
        QCOMPARE(errorKind([&] { recognizer.transcribe(tone(1.0), options); }), Kind::InvalidArgument);
        auto noisy = tone(1.0);
        noisy[100] = std::nanf("");
        QCOMPARE(errorKind([&] { recognizer.transcribe(noisy, quick()); }), Kind::InvalidArgument);
        QCOMPARE(errorKind([&] { recognizer.encode(std::vector<float>(10)); }), Kind::InvalidArgument);
        QCOMPARE(errorKind([&] { recognizer.prefill(std::vector<int>{60000}); }), Kind::InvalidArgument);
        QCOMPARE(errorKind([] { whisper::Recognizer none(nullptr); }), Kind::InvalidArgument);

        int calls = 0;
        auto aborting = quick();
        aborting.shouldAbort = [&] { return ++calls > 1; };
        QCOMPARE(errorKind([&] { recognizer.transcribe(tone(5.0), aborting); }), Kind::Aborted);
        // The recognizer stays usable after an error.
        QCOMPARE(recognizer.transcribe(tone(1.0), quick()).size(), std::size_t(1));
    }
};

MURMORA_TEST_MAIN(RecognizerTest)
#include "RecognizerTest.moc"
