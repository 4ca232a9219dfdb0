#include "TestEnvironment.h"

#include "services/LLMProvider.h"
#include "services/PTTKey.h"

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
};

MURMORA_TEST_MAIN(SettingEnumsTest)
#include "SettingEnumsTest.moc"
