// The decoding loop of one window against a scripted decoder: suppression, the greedy and
// sampled picks, and each fallback and silence rule.

#include "engine/CompressionRatio.h"
#include "engine/TokenScorer.h"
#include "engine/Vocabulary.h"
#include "engine/WindowDecoder.h"

#include "TestEnvironment.h"

#include <cmath>
#include <functional>
#include <set>

namespace {

constexpr int kVocab = 51865;
constexpr int kEot = 50257;
constexpr int kSot = 50258;

whisper::Vocabulary makeVocabulary()
{
    std::vector<std::string> tokens(50257);
    for (std::size_t i = 0; i < tokens.size(); ++i)
        tokens[i] = " t" + std::to_string(i);
    tokens[220] = " ";
    return whisper::Vocabulary(std::move(tokens), kVocab);
}

// Logits chosen by a script from the number of tokens sampled so far.
class ScriptedScorer final : public whisper::TokenScorer
{
public:
    using Script = std::function<void(int sampled, std::vector<float>& logits)>;
    explicit ScriptedScorer(Script script, float noSpeech = 0.0f)
        : m_script(std::move(script))
        , m_noSpeech(noSpeech)
        , m_logits(kVocab)
    {
    }

    std::span<const float> prefill(std::span<const int> tokens) override
    {
        ++prefills;
        m_prompt = int(tokens.size());
        m_length = m_prompt;
        return produce();
    }
    std::span<const float> step(int) override
    {
        ++m_length;
        return produce();
    }
    void truncate(int length) override { m_length = length; }
    float noSpeechProbability() const override { return m_noSpeech; }
    int contextLength() const override { return 448; }

    int prefills = 0;

private:
    std::span<const float> produce()
    {
        std::fill(m_logits.begin(), m_logits.end(), 0.0f);
        m_script(m_length - m_prompt, m_logits);
        return m_logits;
    }

    Script m_script;
    float m_noSpeech;
    std::vector<float> m_logits;
    int m_prompt = 0;
    int m_length = 0;
};

// A confident token per step, then end of text after `count` tokens.
ScriptedScorer::Script confident(int count, int firstToken = 1000)
{
    return [=](int sampled, std::vector<float>& l) {
        l[std::size_t(sampled < count ? firstToken + sampled : kEot)] = 30.0f;
    };
}

const std::vector<int> kPrompt = {kSot, kSot + 1, 50359, 50363};

} // namespace

class WindowDecoderTest : public QObject
{
    Q_OBJECT

private:
    whisper::Vocabulary m_vocabulary = makeVocabulary();

    whisper::Segment decode(ScriptedScorer& scorer, const whisper::DecodingOptions& options = {})
    {
        whisper::WindowDecoder decoder(m_vocabulary, 448);
        std::mt19937_64 random(7);
        return decoder.decode(scorer, kPrompt, options, random, [] {});
    }

private Q_SLOTS:
    void confidentTextIsAcceptedGreedily()
    {
        ScriptedScorer scorer(confident(3));
        const auto s = decode(scorer);
        QCOMPARE(s.tokens, (std::vector<int>{1000, 1001, 1002}));
        QCOMPARE(s.text, std::string(" t1000 t1001 t1002"));
        QCOMPARE(s.temperature, 0.0f);
        // Exactly -51864 e^-30 (5e-9) per token; an f32 log-softmax of a row peaking at 30 is good
        // to a few of its ulps (2e-6 each).
        QVERIFY(s.avgLogProb > -1e-5f);
        QVERIFY(!s.silent);
    }

    // Special tokens and timestamps never win; blank and end of text only after the first step.
    void suppression()
    {
        ScriptedScorer scorer([](int sampled, std::vector<float>& l) {
            l[50300] = 50.0f; // a language token
            l[51000] = 50.0f; // a timestamp
            if (sampled == 0) {
                l[kEot] = 40.0f;
                l[220] = 35.0f;
                l[1234] = 30.0f;
            } else {
                l[kEot] = 30.0f;
            }
        });
        QCOMPARE(decode(scorer).tokens, std::vector<int>{1234});

        whisper::DecodingOptions blankAllowed;
        blankAllowed.suppressBlank = false;
        QCOMPARE(decode(scorer, blankAllowed).tokens, std::vector<int>{});
    }

    void unsureTextFallsBackUpToTheLastTemperature()
    {
        ScriptedScorer scorer([](int sampled, std::vector<float>& l) {
            if (sampled >= 3)
                l[kEot] = 30.0f; // flat otherwise: about -10.8 per token
        });
        const auto s = decode(scorer);
        QCOMPARE(scorer.prefills, 1); // the prompt is decoded once for all attempts
        // Five f32 additions of 0.2: each rounds by at most half an ulp of 1 (6e-8).
        QVERIFY(std::abs(s.temperature - 1.0f) < 1e-6f);
        QVERIFY(s.avgLogProb < -1.0f);
        QCOMPARE(s.tokens.size(), std::size_t(3));

        whisper::DecodingOptions noFallback;
        noFallback.maxFallbacks = 0;
        QCOMPARE(decode(scorer, noFallback).temperature, 0.0f);
    }

    void repetitionFallsBack()
    {
        ScriptedScorer scorer([](int sampled, std::vector<float>& l) { l[sampled < 100 ? 1000 : kEot] = 30.0f; });
        const auto s = decode(scorer);
        QVERIFY(s.compressionRatio > 2.4f);
        QVERIFY(s.temperature > 0.9f);
        QCOMPARE(s.tokens.size(), std::size_t(100));
    }

    void weakFirstTokenFallsBack()
    {
        // Five equally likely first tokens: log(1/5) = -1.61, then confident text.
        ScriptedScorer scorer([](int sampled, std::vector<float>& l) {
            if (sampled == 0) {
                for (int t = 2000; t < 2005; ++t)
                    l[std::size_t(t)] = 40.0f;
            } else {
                l[std::size_t(sampled < 10 ? 3000 + sampled : kEot)] = 40.0f;
            }
        });
        const auto weak = decode(scorer);
        QVERIFY(weak.temperature > 0.9f);
        QVERIFY(weak.avgLogProb > -1.0f);

        whisper::DecodingOptions lenient;
        lenient.firstTokenLogProbThreshold = -2.0f;
        QCOMPARE(decode(scorer, lenient).temperature, 0.0f);

        // Likely silence, but a very weak first word (log(1/10) = -2.3) before confident ones:
        // the whole attempt's average decides, so the words are kept.
        ScriptedScorer weakStartOfSpeech([](int sampled, std::vector<float>& l) {
            if (sampled == 0) {
                for (int t = 2000; t < 2010; ++t)
                    l[std::size_t(t)] = 40.0f;
            } else {
                l[std::size_t(sampled < 20 ? 3000 + sampled : kEot)] = 40.0f;
            }
        }, 0.9f);
        const auto kept = decode(weakStartOfSpeech);
        QVERIFY(!kept.silent);
        QCOMPARE(kept.tokens.size(), std::size_t(20));
        QVERIFY(kept.avgLogProb > -1.0f);
    }

    void silence_data()
    {
        QTest::addColumn<float>("noSpeech");
        QTest::addColumn<bool>("confidentText");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<float>("temperature");
        QTest::newRow("no speech, unsure") << 0.9f << false << true << 0.0f;
        QTest::newRow("no speech, but confident words") << 0.9f << true << false << 0.0f;
        QTest::newRow("speech, unsure") << 0.5f << false << false << 1.0f;
    }

    void silence()
    {
        QFETCH(float, noSpeech);
        QFETCH(bool, confidentText);
        ScriptedScorer scorer(confidentText ? confident(3) : ScriptedScorer::Script([](int s, std::vector<float>& l) {
            if (s >= 3)
                l[kEot] = 30.0f;
        }), noSpeech);
        const auto s = decode(scorer);
        QTEST(s.silent, "silent");
        QFETCH(float, temperature);
        QVERIFY(std::abs(s.temperature - temperature) < 1e-6f); // f32 sums of 0.2, as above
        QCOMPARE(s.noSpeechProbability, noSpeech);
        if (s.silent)
            QVERIFY(s.text.empty() && s.tokens.empty());
    }

    void stopsAtTheTokenLimit()
    {
        ScriptedScorer scorer(confident(10000));
        QCOMPARE(decode(scorer).tokens.size(), std::size_t(224));
        whisper::DecodingOptions shorter;
        shorter.maxTokensPerWindow = 7;
        QCOMPARE(decode(scorer, shorter).tokens.size(), std::size_t(7));
    }

    void samplingDrawsFromTheTopFive()
    {
        ScriptedScorer scorer([](int, std::vector<float>& l) {
            for (int t = 0; t < 10; ++t)
                l[std::size_t(1000 + t)] = 10.0f - 0.1f * float(t);
        });
        whisper::DecodingOptions options;
        options.temperature = 1.0f;
        options.maxFallbacks = 0;
        options.maxTokensPerWindow = 200;
        const auto s = decode(scorer, options);
        const std::set<int> seen(s.tokens.begin(), s.tokens.end());
        QCOMPARE(seen, (std::set<int>{1000, 1001, 1002, 1003, 1004}));
    }

    void compressionRatio()
    {
        QCOMPARE(whisper::compressionRatio("  \n"), 0.0f);
        const std::string varied = " The quick brown fox jumps over the lazy dog.";
        QVERIFY(whisper::compressionRatio(varied) < 1.2f);
        std::string repeated;
        for (int i = 0; i < 20; ++i)
            repeated += " thank you";
        QVERIFY(whisper::compressionRatio(repeated) > 2.4f);
    }

    void textIsValidUtf8_data()
    {
        QTest::addColumn<std::vector<int>>("tokens");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a character split over tokens") << std::vector<int>{256, 257} << QByteArray("\xE5\x9C\xBA");
        QTest::newRow("an incomplete character at the end") << std::vector<int>{256} << QByteArray("\xEF\xBF\xBD");
        QTest::newRow("stray continuation byte") << std::vector<int>{258, 259} << QByteArray("\xEF\xBF\xBD" "a");
        QTest::newRow("overlong encoding") << std::vector<int>{260} << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD");
        QTest::newRow("surrogate") << std::vector<int>{261} << QByteArray("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
        QTest::newRow("specials left out") << std::vector<int>{kSot, 259, kEot, 51000} << QByteArray("a");
    }

    void textIsValidUtf8()
    {
        QFETCH(std::vector<int>, tokens);
        QFETCH(QByteArray, text);
        std::vector<std::string> table(50257);
        table[256] = "\xE5\x9C";
        table[257] = "\xBA";
        table[258] = "\x80";
        table[259] = "a";
        table[260] = "\xC0\xAF";
        table[261] = "\xED\xA0\x80";
        const whisper::Vocabulary vocabulary(std::move(table), kVocab);
        QCOMPARE(QByteArray::fromStdString(vocabulary.decode(tokens)), text);
    }
};


MURMORA_TEST_MAIN(WindowDecoderTest)
#include "WindowDecoderTest.moc"
