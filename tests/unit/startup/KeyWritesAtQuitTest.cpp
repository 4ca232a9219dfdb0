#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;

// A key typed just before Quit reaches a keychain that answers, and one that does not answer
// holds the quit up for a moment only.
class KeyWritesAtQuitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { clearDebugLog(); }

    void aKeyTypedBeforeQuitIsStoredOrGivenUpInTime_data()
    {
        QTest::addColumn<int>("keyringDelayMs");
        QTest::addColumn<bool>("stored");
        QTest::newRow("a slow keyring") << 300 << true;
        QTest::newRow("a keyring that does not answer") << int(std::chrono::milliseconds(keyringHang).count()) << false;
    }

    void aKeyTypedBeforeQuitIsStoredOrGivenUpInTime()
    {
        QFETCH(int, keyringDelayMs);
        QFETCH(bool, stored);
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        f.keychain.blockFor(std::chrono::milliseconds(keyringDelayMs));
        model.setOpenAIApiKey(QStringLiteral("sk-typed-last"));

        QElapsedTimer quitting;
        quitting.start();
        model.storeApiKeysBeforeQuit();
        const qint64 took = quitting.elapsed();
        f.keychain.unblock();

        QCOMPARE(f.keychain.written().contains(QStringLiteral("sk-typed-last")), stored);
        // Well before the hang would end: the quit keeps its 2 s.
        QVERIFY2(took < 2000, qPrintable(QStringLiteral("%1 ms").arg(took)));
        QCOMPARE(debugLogCount(QStringLiteral("Keychain: quit before it stored the API keys last typed")), stored ? 0 : 1);
    }
};

MURMORA_TEST_MAIN(KeyWritesAtQuitTest)
#include "KeyWritesAtQuitTest.moc"
