#include "TestEnvironment.h"
#include "platform/AudioConverter.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// `frames` interleaved frames of a sine; channel c carries gains[c] times the sine.
std::vector<float> sine(double rate, double frequency, std::size_t firstFrame, std::size_t frames,
                        const std::vector<float>& gains)
{
    std::vector<float> out(frames * gains.size());
    for (std::size_t f = 0; f < frames; ++f) {
        const float value =
            float(0.5 * std::sin(2 * std::numbers::pi * frequency * double(firstFrame + f) / rate));
        for (std::size_t c = 0; c < gains.size(); ++c)
            out[f * gains.size() + c] = gains[c] * value;
    }
    return out;
}

// Converts `buffers` buffers of 4096 frames and returns everything that came out.
std::vector<float> convertStream(AudioConverter& converter, double rate,
                                 const std::vector<float>& gains, int buffers,
                                 std::size_t framesPerBuffer = 4096)
{
    std::vector<float> all;
    std::vector<float> out;
    QString error;
    for (int b = 0; b < buffers; ++b) {
        const auto in = sine(rate, 440, std::size_t(b) * framesPerBuffer, framesPerBuffer, gains);
        if (!converter.convert(in.data(), framesPerBuffer, out, error))
            qFatal("conversion failed: %s", qPrintable(error));
        all.insert(all.end(), out.begin(), out.end());
    }
    return all;
}

double rms(const std::vector<float>& samples, std::size_t from)
{
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(samples.size() - from));
}

int signChanges(const std::vector<float>& samples, std::size_t from)
{
    int changes = 0;
    for (std::size_t i = from + 1; i < samples.size(); ++i)
        changes += (samples[i - 1] < 0) != (samples[i] < 0) ? 1 : 0;
    return changes;
}

}  // namespace

class AudioConverterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsToSixteenKilohertzMono_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<std::vector<float>>("gains");
        QTest::addColumn<double>("expectedRms");
        QTest::addColumn<int>("buffers");
        const double sineRms = 0.5 / std::sqrt(2.0);
        QTest::newRow("48 kHz stereo") << 48000.0 << std::vector<float>{1, 1} << sineRms << 4000;
        QTest::newRow("44.1 kHz mono") << 44100.0 << std::vector<float>{1} << sineRms << 300;
        QTest::newRow("16 kHz mono") << 16000.0 << std::vector<float>{1} << sineRms << 300;
        QTest::newRow("96 kHz, six channels") << 96000.0 << std::vector<float>{1, 1, 1, 1, 1, 1} << sineRms << 300;
        QTest::newRow("one channel silent: the average") << 48000.0 << std::vector<float>{1, 0} << sineRms / 2 << 300;
        QTest::newRow("opposite channels cancel") << 48000.0 << std::vector<float>{1, -1} << 0.0 << 300;
    }
    void convertsToSixteenKilohertzMono()
    {
        QFETCH(double, rate);
        QFETCH(std::vector<float>, gains);
        QFETCH(double, expectedRms);
        QFETCH(int, buffers);
        auto converter = AudioConverter::create(rate, unsigned(gains.size()), 16000);
        QVERIFY(converter);
        // 4000 buffers (six minutes at 48 kHz) are long enough for a delay growing per buffer to show.
        const std::vector<float> out = convertStream(*converter, rate, gains, buffers);
        const double expectedCount = buffers * 4096 * 16000.0 / rate;
        // All but what the resampler holds back comes out (under 80 ms, however long the stream).
        QVERIFY2(double(out.size()) <= expectedCount + 1 && double(out.size()) > expectedCount - 1280,
                 qPrintable(QStringLiteral("%1 of %2").arg(out.size()).arg(expectedCount)));
        const std::size_t settled = 1600;
        QVERIFY2(std::abs(rms(out, settled) - expectedRms) < 0.01,
                 qPrintable(QString::number(rms(out, settled))));
        if (expectedRms > 0) {
            // 440 Hz: 880 sign changes per second of 16 kHz output.
            const double seconds = double(out.size() - settled) / 16000.0;
            QVERIFY(std::abs(signChanges(out, settled) - 880 * seconds) < 10);
        }
    }

    void streamingMatchesOneBlock()
    {
        auto pieces = AudioConverter::create(48000, 2, 16000);
        auto whole = AudioConverter::create(48000, 2, 16000);
        const std::vector<float> streamed = convertStream(*pieces, 48000, {1, 1}, 12, 4096);
        const std::vector<float> once = convertStream(*whole, 48000, {1, 1}, 1, 12 * 4096);
        const std::size_t common = std::min(streamed.size(), once.size());
        QVERIFY(common > 16000);
        double worst = 0;
        for (std::size_t i = 0; i < common; ++i)
            worst = std::max(worst, double(std::abs(streamed[i] - once[i])));
        QVERIFY2(worst < 1e-4, qPrintable(QString::number(worst)));
    }

    void refusesUnusableFormats_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<unsigned>("channels");
        QTest::newRow("rate 0") << 0.0 << 1u;
        QTest::newRow("negative rate") << -48000.0 << 1u;
        QTest::newRow("infinite rate") << std::numeric_limits<double>::infinity() << 1u;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 2u;
        QTest::newRow("no channel") << 48000.0 << 0u;
    }
    void refusesUnusableFormats()
    {
        QFETCH(double, rate);
        QFETCH(unsigned, channels);
        QVERIFY(!AudioConverter::create(rate, channels, 16000));
    }
};

MURMORA_TEST_MAIN(AudioConverterTest)
#include "AudioConverterTest.moc"
