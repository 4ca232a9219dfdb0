#include "TestEnvironment.h"

#include "services/cleanup/LLMProvider.h"
#include "services/desktop/PTTKey.h"
#include "services/recognition/WhisperModelSize.h"
#include "models/OutputMode.h"

// The raw values are the stored form of the choices, so a typo here silently resets a user's
// setting to its default.
class SettingEnumsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void llmProviderRawValuesRoundTrip()
    {
        const QStringList expected{"groq", "openrouter", "claude", "openai", "gemini", "moonshot", "deepseek"};
        QStringList actual;
        for (LLMProvider provider : allLLMProviders) {
            actual << rawValue(provider);
            QCOMPARE(llmProviderFromRaw(rawValue(provider)), provider);
        }
        QCOMPARE(actual, expected);
        QCOMPARE(llmProviderFromRaw("Groq"), std::nullopt);
        QCOMPARE(llmProviderFromRaw("openRouter"), std::nullopt);
        QCOMPARE(llmProviderFromRaw(""), std::nullopt);
    }

    void pttKeyRawValuesRoundTrip()
    {
        const QStringList expected{"disabled", "rightOption", "leftOption", "fn", "rightCmd", "rightShift"};
        QStringList actual;
        for (PTTKey key : allPTTKeys) {
            actual << rawValue(key);
            QCOMPARE(pttKeyFromRaw(rawValue(key)), key);
        }
        QCOMPARE(actual, expected);
        QCOMPARE(pttKeyFromRaw("leftoption"), std::nullopt);
        QCOMPARE(pttKeyFromRaw(" fn"), std::nullopt);
    }

    void whisperModelSizesRoundTrip()
    {
        const QStringList raws{"tiny", "base", "small", "large-v3_turbo", "large-v3"};
        const QStringList labels{"Tiny (~75 MB)", "Base (~140 MB)", "Small (~460 MB)", "Large V3 Turbo (~1.5 GB)",
                                 "Large V3 (~3 GB)"};
        QStringList actualRaws, actualLabels;
        for (WhisperModelSize size : allWhisperModelSizes) {
            actualRaws << rawValue(size);
            actualLabels << displayName(size);
            QCOMPARE(whisperModelSizeFromRaw(rawValue(size)), size);
        }
        QCOMPARE(actualRaws, raws);
        QCOMPARE(actualLabels, labels);
        QCOMPARE(whisperModelSizeFromRaw("largeTurbo"), std::nullopt);
        QCOMPARE(whisperModelSizeFromRaw("Base"), std::nullopt);
    }

    void outputModesRoundTrip()
    {
        QStringList actual;
        for (OutputMode mode : allOutputModes) {
            actual << rawValue(mode);
            QCOMPARE(outputModeFromRaw(rawValue(mode)), mode);
        }
        QCOMPARE(actual, (QStringList{"raw", "clean", "summary"}));
        QCOMPARE(outputModeFromRaw("Clean"), std::nullopt);
    }
};

MURMORA_TEST_MAIN(SettingEnumsTest)
#include "SettingEnumsTest.moc"
