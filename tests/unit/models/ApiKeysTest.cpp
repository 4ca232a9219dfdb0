#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "models/KeyFile.h"
#include "platform/XdgPlaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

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
        model.loadApiKeys();
        QCOMPARE(model.groqApiKey(), QStringLiteral("from-settings"));
        f.keychain.write(QStringLiteral("groqApiKey"), QStringLiteral("from-keychain"));
        model.loadApiKeys();
        QCOMPARE(model.groqApiKey(), QStringLiteral("from-keychain"));

        f.keychain.available = false;  // a locked keychain reads as empty
        AppState locked(MODEL_ARGS(f));
        locked.loadApiKeys();
        QCOMPARE(locked.groqApiKey(), QStringLiteral("from-settings"));
    }

    // The items are read once, at setup; every later key access is served from memory, and the
    // arrival of the items is announced so that what shows the keys redraws.
    void theKeychainIsReadOnceAtSetup()
    {
        AppStateFixture f;
        f.keychain.write(QStringLiteral("geminiApiKey"), QStringLiteral("g-1"));
        AppState model(MODEL_ARGS(f));
        QCOMPARE(model.geminiApiKey(), QString());
        QSignalSpy announced(&model, &AppState::apiKeysChanged);
        model.loadApiKeys();
        QCOMPARE(model.geminiApiKey(), QStringLiteral("g-1"));
        QTRY_COMPARE(announced.size(), 1);

        f.keychain.blockFor(keyringHang);  // a look-up would now take seconds
        QElapsedTimer timer;
        timer.start();
        QVERIFY(model.hasAnyLLMKey());
        QCOMPARE(model.allAPIKeys().at(LLMProvider::gemini), QStringLiteral("g-1"));
        const qint64 elapsed = timer.elapsed();
        f.keychain.unblock();
        QVERIFY2(elapsed < mainThreadBudget.count(), qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
    }

    // A keyring that does not answer (a prompt nobody answers, a hung daemon) holds setup up a few
    // seconds at most and logs one line; its items still arrive should it answer later, and a key
    // the user stored meanwhile stays the newer one.
    void aSilentKeychainLeavesItsKeysUnavailableUntilItAnswers()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(QStringLiteral("openRouterApiKey"), QStringLiteral("legacy")); });
        f.keychain.write(QStringLiteral("groqApiKey"), QStringLiteral("gsk-kept"));
        f.keychain.write(QStringLiteral("openRouterApiKey"), QStringLiteral("or-kept"));
        f.keychain.write(QStringLiteral("claudeApiKey"), QStringLiteral("cl-kept"));
        AppState model(MODEL_ARGS(f));
        QSignalSpy announced(&model, &AppState::apiKeysChanged);
        f.keychain.blockFor(keyringHang);
        clearDebugLog();
        QElapsedTimer timer;
        timer.start();
        model.loadApiKeys();
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < std::chrono::milliseconds(keyringHang).count(),
                 qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QCOMPARE(debugLogLines().filter(QStringLiteral("Keychain did not answer")).size(), 1);
        QCOMPARE(model.groqApiKey(), QString());
        QCOMPARE(model.openRouterApiKey(), QStringLiteral("legacy"));

        model.setClaudeApiKey(QStringLiteral("cl-typed"));
        f.keychain.unblock();
        QTRY_COMPARE(model.groqApiKey(), QStringLiteral("gsk-kept"));
        QCOMPARE(model.openRouterApiKey(), QStringLiteral("or-kept"));
        QCOMPARE(model.claudeApiKey(), QStringLiteral("cl-typed"));
        QTRY_COMPARE(announced.size(), 1);
        QTRY_COMPARE(f.keychain.read(QStringLiteral("claudeApiKey")),
                     std::optional<QString>(QStringLiteral("cl-typed")));
    }

    // However slowly the keychain answers, the stores reach it in the order they were made.
    void keychainWritesKeepTheOrderOfTheStores()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        f.keychain.blockFor(std::chrono::milliseconds(20));
        const QStringList typed{"d", "ds", "ds-", "ds-1", "ds-12"};
        for (const QString& key : typed)
            model.setDeepSeekApiKey(key);
        QTRY_COMPARE(f.keychain.written(), typed);
        f.keychain.unblock();
    }

    void storingAKeyReplacesTheLegacyValue()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(QStringLiteral("claudeApiKey"), QStringLiteral("old")); });
        AppState model(MODEL_ARGS(f));
        writeFile(currentKeyFile(), "ANTHROPIC_API_KEY=file-key\n");
        QCOMPARE(model.claudeApiKey(), QStringLiteral("old"));

        model.setClaudeApiKey(QStringLiteral("  typed  "));
        QCOMPARE(model.claudeApiKey(), QStringLiteral("  typed  "));
        QTRY_VERIFY(!f.defaults.contains(QStringLiteral("claudeApiKey")));
        QCOMPARE(f.keychain.read(QStringLiteral("claudeApiKey")), std::optional<QString>(QStringLiteral("  typed  ")));

        model.setClaudeApiKey(QString());
        QTRY_COMPARE(f.keychain.read(QStringLiteral("claudeApiKey")), std::nullopt);
        QCOMPARE(model.claudeApiKey(), QStringLiteral("file-key"));
    }

    // A keychain that refuses the key: it is used for the rest of the run, and the key the user
    // had before is still there at the next launch.
    void aFailedKeychainWriteKeepsTheNewKeyForThisRunAndTheOldOneForTheNext()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(QStringLiteral("openAIApiKey"), QStringLiteral("old")); });
        AppState model(MODEL_ARGS(f));
        f.keychain.available = false;
        clearDebugLog();
        model.setOpenAIApiKey(QStringLiteral("new"));
        QCOMPARE(model.openAIApiKey(), QStringLiteral("new"));
        QTRY_COMPARE(debugLogLines().filter(QStringLiteral("Keychain: could not store openAIApiKey")).size(), 1);

        AppState nextRun(MODEL_ARGS(f));
        nextRun.loadApiKeys();
        QCOMPARE(nextRun.openAIApiKey(), QStringLiteral("old"));
    }

    void unknownKeyNameIsItsOwnStorageName()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        f.defaults.set(QStringLiteral("CUSTOM_KEY"), QStringLiteral("v"));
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
        QTRY_COMPARE(f.keychain.read(QStringLiteral("moonshotApiKey")), std::optional<QString>("ms"));
    }

    void keysNeverReachTheLog()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        model.setGroqApiKey(QStringLiteral("gsk_secret_value"));
        model.setUseCloudTranscription(true);
        (void)model.statusText();
        f.keychain.available = false;
        model.setClaudeApiKey(QStringLiteral("sk-ant-secret"));
        QTRY_VERIFY(debugLogLines().join(u'\n').contains(QStringLiteral("could not store claudeApiKey")));
        QVERIFY(!debugLogLines().join(u'\n').contains(QStringLiteral("gsk_secret_value")));
        QVERIFY(!debugLogLines().join(u'\n').contains(QStringLiteral("sk-ant-secret")));
    }
};

MURMORA_TEST_MAIN(ApiKeysTest)
#include "ApiKeysTest.moc"
