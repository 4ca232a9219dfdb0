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
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("givenUp");
        const int silent = int(std::chrono::milliseconds(keyringHang).count());
        QTest::newRow("a slow keyring") << 300 << true << false;
        QTest::newRow("a keyring that does not answer") << silent << true << true;
        // Only the start-up read hangs: nothing to store, nothing to wait for.
        QTest::newRow("nothing typed, keyring silent") << silent << false << false;
    }

    void aKeyTypedBeforeQuitIsStoredOrGivenUpInTime()
    {
        QFETCH(int, keyringDelayMs);
        QFETCH(bool, typed);
        QFETCH(bool, givenUp);
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        f.keychain.blockFor(std::chrono::milliseconds(keyringDelayMs));
        if (typed)
            model.setOpenAIApiKey(QStringLiteral("sk-typed-last"));
        else
            model.startLoadingApiKeys();

        QElapsedTimer quitting;
        quitting.start();
        model.storeApiKeysBeforeQuit();
        const qint64 took = quitting.elapsed();
        f.keychain.unblock();

        QCOMPARE(f.keychain.written().contains(QStringLiteral("sk-typed-last")), typed && !givenUp);
        // Well before the hang would end: the quit keeps its 2 s.
        QVERIFY2(took < (typed ? 2000 : mainThreadBudget.count()), qPrintable(QStringLiteral("%1 ms").arg(took)));
        QCOMPARE(debugLogCount(QStringLiteral("Keychain: quit before it stored the API keys last typed")), givenUp ? 1 : 0);
    }
};

MURMORA_TEST_MAIN(KeyWritesAtQuitTest)
#include "KeyWritesAtQuitTest.moc"
