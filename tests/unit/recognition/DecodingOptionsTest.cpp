// What TranscriptionService hands the engine for a dictation chunk. The engine's own defaults
// happen to hold the same values, so only a test against the values themselves notices when the
// service passes a wrong one.

#include "TestEnvironment.h"

#include "services/recognition/TranscriptionService.h"

#include <QtTest>

class DecodingOptionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dictationOptions_data()
    {
        QTest::addColumn<double>("actual");
        QTest::addColumn<double>("expected");
        const whisper::DecodingOptions o = TranscriptionService::decodingOptions(QStringLiteral("en"));
        QTest::newRow("first temperature") << double(o.temperature) << 0.0;
        QTest::newRow("temperature step") << double(o.temperatureIncrement) << 0.2;
        QTest::newRow("fallbacks") << double(o.maxFallbacks) << 5.0;
        QTest::newRow("top-k") << double(o.topK) << 5.0;
        QTest::newRow("tokens per window") << double(o.maxTokensPerWindow) << 224.0;
        QTest::newRow("suppress blank") << double(o.suppressBlank) << 1.0;
        QTest::newRow("compression ratio") << double(o.compressionRatioThreshold) << 2.4;
        QTest::newRow("average log-probability") << double(o.logProbThreshold) << -1.0;
        QTest::newRow("first-token log-probability") << double(o.firstTokenLogProbThreshold) << -1.5;
        QTest::newRow("no-speech") << double(o.noSpeechThreshold) << 0.6;
        QTest::newRow("window clip time") << double(o.windowClipTime) << 1.0;
        QTest::newRow("silent windows returned") << double(o.keepSilentWindows) << 0.0;
        QTest::newRow("abort check") << double(bool(o.shouldAbort)) << 0.0;
    }

    // Each value as a float holds it to float precision; a changed value is off by far more.
    void dictationOptions()
    {
        QFETCH(double, actual);
        QFETCH(double, expected);
        QCOMPARE(float(actual), float(expected));
    }

    // The caller's language goes through as given (the engine detects none).
    void languagePassesThrough()
    {
        for (const QString& code : {QStringLiteral("en"), QStringLiteral("hi")})
            QCOMPARE(QString::fromStdString(TranscriptionService::decodingOptions(code).language), code);
    }
};

MURMORA_TEST_MAIN(DecodingOptionsTest)
#include "DecodingOptionsTest.moc"
