#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "models/KeyFile.h"
#include "platform/XdgPlaces.h"

#include <QDir>
#include <QFile>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QString currentKeyFile() { return XdgPlaces::home() + QStringLiteral("/.config/murmora/.env"); }
QString legacyKeyFile() { return XdgPlaces::home() + QStringLiteral("/.config/tessaly/.env"); }

}  // namespace

class ApiKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        QFile::remove(currentKeyFile());
        QFile::remove(legacyKeyFile());
    }

    void keyFileLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "GROQ_API_KEY=gsk_1" << "gsk_1";
        QTest::newRow("outer white space dropped") << "  \tGROQ_API_KEY=gsk_1  \t" << "gsk_1";
        QTest::newRow("space after equals kept") << "GROQ_API_KEY= gsk_1" << " gsk_1";
        QTest::newRow("quotes kept") << "GROQ_API_KEY=\"gsk_1\"" << "\"gsk_1\"";
        QTest::newRow("comment kept") << "GROQ_API_KEY=gsk_1 # mine" << "gsk_1 # mine";
        QTest::newRow("export line does not match") << "export GROQ_API_KEY=gsk_1" << "";
        QTest::newRow("space before equals does not match") << "GROQ_API_KEY =gsk_1" << "";
        QTest::newRow("first of two wins") << "GROQ_API_KEY=first\nGROQ_API_KEY=second" << "first";
        QTest::newRow("carriage returns end lines") << "A=1\rGROQ_API_KEY=gsk_cr\rB=2" << "gsk_cr";
        QTest::newRow("crlf") << "A=1\r\nGROQ_API_KEY=gsk_crlf\r\n" << "gsk_crlf";
        QTest::newRow("longer name does not match") << "GROQ_API_KEY_OLD=x\nGROQ_API_KEY=y" << "y";
        QTest::newRow("other keys only") << "OPENAI_API_KEY=sk" << "";
        QTest::newRow("empty value") << "GROQ_API_KEY=" << "";
        QTest::newRow("value with equals") << "GROQ_API_KEY=a=b" << "a=b";
    }

    void keyFileLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(KeyFile::lookUp(text, QStringLiteral("GROQ_API_KEY")), expected);
    }

    void keyFileChoiceGoesByExistenceOnly()
    {
        writeFile(legacyKeyFile(), "GROQ_API_KEY=legacy\n");
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QStringLiteral("legacy"));
        writeFile(currentKeyFile(), "OPENAI_API_KEY=sk\n");
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QString());
        QCOMPARE(KeyFile::readKey(QStringLiteral("OPENAI_API_KEY")), QStringLiteral("sk"));
    }

    void invalidUtf8KeyFileGivesNoKeys()
    {
        writeFile(currentKeyFile(), "GROQ_API_KEY=gsk\n\xff\xfe\n");
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QString());
    }

    void resolutionOrderIsKeychainThenSettingsThenFile()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        writeFile(currentKeyFile(), "GROQ_API_KEY=from-file\n");
        QCOMPARE(model.groqApiKey(), QStringLiteral("from-file"));

        f.defaults.set(QStringLiteral("groqApiKey"), QStringLiteral("from-settings"));
        QCOMPARE(model.groqApiKey(), QStringLiteral("from-settings"));

        f.keychain.write(QStringLiteral("groqApiKey"), QString());  // an empty item does not count
        QCOMPARE(model.groqApiKey(), QStringLiteral("from-settings"));
        f.keychain.write(QStringLiteral("groqApiKey"), QStringLiteral("from-keychain"));
        QCOMPARE(model.groqApiKey(), QStringLiteral("from-keychain"));

        f.keychain.available = false;  // a locked keychain reads as empty
        QCOMPARE(model.groqApiKey(), QStringLiteral("from-settings"));
    }

    void storingAKeyReplacesTheLegacyValue()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(QStringLiteral("claudeApiKey"), QStringLiteral("old")); });
        AppState model(MODEL_ARGS(f));
        writeFile(currentKeyFile(), "ANTHROPIC_API_KEY=file-key\n");
        QCOMPARE(model.claudeApiKey(), QStringLiteral("old"));

        model.setClaudeApiKey(QStringLiteral("  typed  "));
        QCOMPARE(model.claudeApiKey(), QStringLiteral("  typed  "));
        QVERIFY(!f.defaults.contains(QStringLiteral("claudeApiKey")));

        model.setClaudeApiKey(QString());
        QCOMPARE(f.keychain.read(QStringLiteral("claudeApiKey")), std::nullopt);
        QCOMPARE(model.claudeApiKey(), QStringLiteral("file-key"));
    }

    void aFailedKeychainWriteKeepsTheKeyTheUserHad()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(QStringLiteral("openAIApiKey"), QStringLiteral("old")); });
        AppState model(MODEL_ARGS(f));
        f.keychain.available = false;
        model.setOpenAIApiKey(QStringLiteral("new"));
        QCOMPARE(model.openAIApiKey(), QStringLiteral("old"));
    }

    void unknownKeyNameIsItsOwnStorageName()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        f.keychain.write(QStringLiteral("CUSTOM_KEY"), QStringLiteral("v"));
        QCOMPARE(model.readEnvKey(QStringLiteral("CUSTOM_KEY")), QStringLiteral("v"));
    }

    void allKeysAndAnyKey()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        QVERIFY(!model.hasAnyLLMKey());
        const LLMProviderKeys none = model.allAPIKeys();
        QCOMPARE(none.size(), size_t(7));

        writeFile(currentKeyFile(), "DEEPSEEK_API_KEY=ds\n");
        QVERIFY(model.hasAnyLLMKey());
        model.setMoonshotApiKey(QStringLiteral("ms"));
        const LLMProviderKeys keys = model.allAPIKeys();
        QCOMPARE(keys.size(), size_t(7));
        QCOMPARE(keys.at(LLMProvider::deepSeek), QStringLiteral("ds"));
        QCOMPARE(keys.at(LLMProvider::moonshot), QStringLiteral("ms"));
        QCOMPARE(keys.at(LLMProvider::groq), QString());
        QCOMPARE(f.keychain.read(QStringLiteral("moonshotApiKey")), std::optional<QString>("ms"));
    }

    void keysNeverReachTheLog()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        model.setGroqApiKey(QStringLiteral("gsk_secret_value"));
        model.setUseCloudTranscription(true);
        (void)model.statusText();
        QVERIFY(!debugLogLines().join(u'\n').contains(QStringLiteral("gsk_secret_value")));
    }
};

MURMORA_TEST_MAIN(ApiKeysTest)
#include "ApiKeysTest.moc"
