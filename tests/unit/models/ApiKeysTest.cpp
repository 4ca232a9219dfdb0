#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "StoredFileShapes.h"
#include "TestEnvironment.h"
#include "models/KeyFile.h"
#include "platform/XdgPlaces.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>

#include <unistd.h>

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
QString keyFileTarget() { return XdgPlaces::home() + QStringLiteral("/keys-elsewhere"); }

enum class KeyFileShape { fifo, symlinkToFile, tooLarge };

// What the keychain holds for a key left in the settings file, and whether it takes a write.
enum class KeychainHolds { nothing, anotherKey, nothingAndRefusesWrites };

}  // namespace

Q_DECLARE_METATYPE(KeyFileShape)
Q_DECLARE_METATYPE(KeychainHolds)

class ApiKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The modes the tests expect are those under the usual umask, whatever this process was
    // started with.
    void initTestCase() { ::umask(022); }

    void cleanup()
    {
        QFile::remove(currentKeyFile());
        QFile::remove(legacyKeyFile());
        QFile::remove(keyFileTarget());
    }

    void keyFileLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "GROQ_API_KEY=gsk_1" << "gsk_1";
        QTest::newRow("outer white space dropped") << "  \tGROQ_API_KEY=gsk_1  \t" << "gsk_1";
        QTest::newRow("space after equals kept") << "GROQ_API_KEY= gsk_1" << " gsk_1";
        QTest::newRow("double quotes dropped") << "GROQ_API_KEY=\"gsk_1\"" << "gsk_1";
        QTest::newRow("single quotes dropped") << "GROQ_API_KEY='gsk_1'" << "gsk_1";
        QTest::newRow("quoted, outer white space dropped") << "  GROQ_API_KEY=\"gsk_1\"  \r\n" << "gsk_1";
        QTest::newRow("white space inside quotes kept") << "GROQ_API_KEY=\" gsk_1 \"" << " gsk_1 ";
        QTest::newRow("only one pair dropped") << "GROQ_API_KEY=\"\"gsk_1\"\"" << "\"gsk_1\"";
        QTest::newRow("quoted empty value") << "GROQ_API_KEY=''" << "";
        QTest::newRow("quotes that do not match kept") << "GROQ_API_KEY=\"gsk_1'" << "\"gsk_1'";
        QTest::newRow("an opening quote alone kept") << "GROQ_API_KEY=\"gsk_1" << "\"gsk_1";
        QTest::newRow("one quote alone kept") << "GROQ_API_KEY=\"" << "\"";
        QTest::newRow("quotes inside kept") << "GROQ_API_KEY=gsk_\"1\"" << "gsk_\"1\"";
        QTest::newRow("quoted value with a comment kept") << "GROQ_API_KEY=\"gsk_1\" # mine" << "\"gsk_1\" # mine";
        QTest::newRow("space before the quotes kept") << "GROQ_API_KEY= \"gsk_1\"" << " \"gsk_1\"";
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

    // A line that is not UTF-8 costs only itself: it is skipped, named by its number and never by
    // its content, and the keys of the other lines are used.
    void aLineThatIsNotUtf8IsSkippedByItsNumber()
    {
        writeFile(currentKeyFile(), "GROQ_API_KEY=gsk_before\r\nBROKEN=gsk_\xff\xfe\nOPENAI_API_KEY=sk_after\n");
        QVERIFY(setMode(currentKeyFile(), 0600));
        clearDebugLog();
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QStringLiteral("gsk_before"));
        QCOMPARE(KeyFile::readKey(QStringLiteral("OPENAI_API_KEY")), QStringLiteral("sk_after"));
        QCOMPARE(debugLogLines(), QStringList{QStringLiteral("Key file ") + currentKeyFile() +
                                              QStringLiteral(": line 2 is not valid UTF-8 and was skipped")});
    }

    // A key file that is a link leading nowhere is said once, with the link's target and why.
    void aKeyFileLinkThatLeadsNowhereIsLoggedOnce()
    {
        QDir().mkpath(QFileInfo(currentKeyFile()).path());
        const QString gone = XdgPlaces::home() + QStringLiteral("/gone/.env");
        QVERIFY(makeSymlink(gone, currentKeyFile()));
        clearDebugLog();
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QString());
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QString());
        const QStringList lines = debugLogLines().filter(currentKeyFile());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(gone) && lines.first().contains(QString::fromLocal8Bit(std::strerror(ENOENT))),
                 qPrintable(lines.first()));
    }

    // A key file that links to another file is read, but what the link leads to keeps its mode,
    // said once a run: the program tightens only what it opens without following a link, and, as
    // the super-user, another user's file is that user's business.
    void aLinkedKeyFileKeepsItsMode_data()
    {
        QTest::addColumn<bool>("anotherUsers");
        QTest::addColumn<QString>("said");
        QTest::newRow("the user's own") << false << "a symbolic link to a file open to other users (mode 0644)";
        QTest::newRow("another user's") << true << "belongs to another user";
    }
    void aLinkedKeyFileKeepsItsMode()
    {
        QFETCH(bool, anotherUsers);
        QFETCH(QString, said);
        if (anotherUsers && ::geteuid() != 0)
            QSKIP("needs the super-user, to give a file to another user");
        writeFile(keyFileTarget(), "GROQ_API_KEY=gsk_linked\n");
        QVERIFY(setMode(keyFileTarget(), 0644));
        if (anotherUsers)
            QVERIFY(::chown(QFile::encodeName(keyFileTarget()).constData(), 65534, 65534) == 0);
        QDir().mkpath(QFileInfo(currentKeyFile()).path());
        QVERIFY(makeSymlink(keyFileTarget(), currentKeyFile()));
        clearDebugLog();
        KeyFile::closeToOthers();
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QStringLiteral("gsk_linked"));
        QCOMPARE(modeOf(keyFileTarget()), 0644);
        const QStringList lines = debugLogLines().filter(currentKeyFile());
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(said), qPrintable(lines.first()));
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
        // The settings copy then moves into the keychain (aKeyLeftInTheSettingsFileMovesToTheKeychain).
        QTRY_VERIFY(!f.defaults.contains(QStringLiteral("groqApiKey")));
        f.keychain.write(QStringLiteral("groqApiKey"), QStringLiteral("from-keychain"));
        model.loadApiKeys();
        QCOMPARE(model.groqApiKey(), QStringLiteral("from-keychain"));

        AppStateFixture g([](UserDefaults& d) { d.set(QStringLiteral("groqApiKey"), QStringLiteral("from-settings")); });
        g.keychain.available = false;  // a locked keychain reads as empty
        AppState locked(MODEL_ARGS(g));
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

    // Only a regular file (also behind a symbolic link) of a sane size is read, so a FIFO in the
    // key file's place never holds the program up; a file not read says so in one line, however
    // often the key is asked for.
    void keyFileShapes_data()
    {
        QTest::addColumn<KeyFileShape>("shape");
        QTest::addColumn<QString>("expected");
        QTest::newRow("FIFO") << KeyFileShape::fifo << "";
        QTest::newRow("over 64 KB") << KeyFileShape::tooLarge << "";
        QTest::newRow("symbolic link to a regular file") << KeyFileShape::symlinkToFile << "gsk_linked";
    }
    void keyFileShapes()
    {
        QFETCH(KeyFileShape, shape);
        QFETCH(QString, expected);
        QDir().mkpath(QFileInfo(currentKeyFile()).path());
        switch (shape) {
        case KeyFileShape::fifo:
            QVERIFY(makeFifo(currentKeyFile()));
            break;
        case KeyFileShape::tooLarge:
            writeFile(currentKeyFile(), "GROQ_API_KEY=gsk_large\n" + QByteArray(64 * 1024, '#'));
            QVERIFY(setMode(currentKeyFile(), 0600));  // a file open to others is tightened, with a line of its own
            break;
        case KeyFileShape::symlinkToFile:
            writeFile(keyFileTarget(), "GROQ_API_KEY=gsk_linked\n");
            QVERIFY(setMode(keyFileTarget(), 0600));
            QVERIFY(makeSymlink(keyFileTarget(), currentKeyFile()));
            break;
        }
        clearDebugLog();
        QStringList keys;
        const bool ended = finishesWithin(std::chrono::seconds(10), [&] {
            for (int i = 0; i < 2; ++i)
                keys << KeyFile::readKey(QStringLiteral("GROQ_API_KEY"));
        }, {currentKeyFile()});
        QVERIFY2(ended, "reading the key file did not end within 10 s");
        QCOMPARE(keys, (QStringList{expected, expected}));
        const QStringList lines = debugLogLines().filter(currentKeyFile());
        QCOMPARE(lines.size(), expected.isEmpty() ? 1 : 0);
        QVERIFY(!debugLogText().contains(QStringLiteral("gsk_")));
    }

    // A key file other local users can read is closed to them, with one warning naming the file
    // and not the key.
    void anOpenKeyFileIsClosedWithOneWarning()
    {
        writeFile(currentKeyFile(), "GROQ_API_KEY=gsk_open\n");
        QVERIFY(setMode(currentKeyFile(), 0644));
        clearDebugLog();
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QStringLiteral("gsk_open"));
        QCOMPARE(KeyFile::readKey(QStringLiteral("GROQ_API_KEY")), QStringLiteral("gsk_open"));
        QCOMPARE(modeOf(currentKeyFile()), 0600);
        const QStringList lines = debugLogLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(currentKeyFile()), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains(QStringLiteral("gsk_open")));

        clearDebugLog();
        KeyFile::readKey(QStringLiteral("GROQ_API_KEY"));  // an owner-only file is read silently
        QVERIFY(debugLogLines().isEmpty());
    }

    // The key file is closed to other users when the program starts, not only once a key is
    // looked up in it: the keychain may hold every key the program uses.
    void anOpenKeyFileIsClosedWhenTheKeysAreLoaded()
    {
        writeFile(currentKeyFile(), "GROQ_API_KEY=gsk_open\n");
        QVERIFY(setMode(currentKeyFile(), 0644));
        AppStateFixture f;
        f.keychain.write(QStringLiteral("groqApiKey"), QStringLiteral("gsk_keychain"));
        AppState model(MODEL_ARGS(f));
        clearDebugLog();
        model.loadApiKeys();

        QCOMPARE(modeOf(currentKeyFile()), 0600);
        QCOMPARE(debugLogLines().filter(currentKeyFile()).size(), 1);
        QVERIFY(!debugLogText().contains(QStringLiteral("gsk_")));
    }

    // A key still in the settings file from an older program leaves it once the keychain holds it
    // (the keychain's own item wins when there is one); a keychain that refuses the write leaves
    // it where it is. Each case says so in one line that names the key but never holds it.
    void aKeyLeftInTheSettingsFileMovesToTheKeychain_data()
    {
        QTest::addColumn<KeychainHolds>("holds");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<bool>("leftInSettings");
        QTest::newRow("moved") << KeychainHolds::nothing << "gsk_left_behind" << false;
        QTest::newRow("keychain has its own") << KeychainHolds::anotherKey << "gsk_keychain" << false;
        QTest::newRow("keychain refuses") << KeychainHolds::nothingAndRefusesWrites << "gsk_left_behind" << true;
    }
    void aKeyLeftInTheSettingsFileMovesToTheKeychain()
    {
        QFETCH(KeychainHolds, holds);
        QFETCH(QString, resolved);
        QFETCH(bool, leftInSettings);
        const QString name = QStringLiteral("groqApiKey");
        AppStateFixture f([&](UserDefaults& d) { d.set(name, QStringLiteral("gsk_left_behind")); });
        if (holds == KeychainHolds::anotherKey)
            f.keychain.write(name, QStringLiteral("gsk_keychain"));
        f.keychain.available = holds != KeychainHolds::nothingAndRefusesWrites;
        AppState model(MODEL_ARGS(f));
        clearDebugLog();
        model.loadApiKeys();

        QTRY_COMPARE(debugLogLines().filter(name).size(), 1);
        QCOMPARE(model.groqApiKey(), resolved);
        QCOMPARE(f.defaults.contains(name), leftInSettings);
        QCOMPARE(UserDefaults(f.defaults.filePath()).contains(name), leftInSettings);
        if (f.keychain.available)
            QCOMPARE(f.keychain.read(name), std::optional<QString>(resolved));
        QVERIFY(!debugLogText().contains(QStringLiteral("gsk_")));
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
