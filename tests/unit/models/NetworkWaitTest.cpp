#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeStartupWaits.h"
#include "TestEnvironment.h"

#include "models/StartupWaits.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace {

const QString available = QStringLiteral("Network available — proceeding with model load");
const QString timedOut = QStringLiteral("Network timeout (30s) — proceeding anyway (model may be cached)");

}  // namespace

// The network wait is resumed exactly once, by the first satisfied path report or by the 30 s
// time-out, whichever comes first.
class NetworkWaitTest : public QObject
{
    Q_OBJECT

    AppStateFixture m_fixture;
    FakeNetworkPaths m_paths;
    FakeStartupWaits m_waits;
    std::unique_ptr<AppState> m_model;

private Q_SLOTS:
    void init()
    {
        m_paths.reset();
        clearDebugLog();
        m_model = std::make_unique<AppState>(MODEL_ARGS(m_fixture));
        AppState::StartupDependencies dependencies;
        dependencies.networkPathMonitor = m_paths.factory();
        dependencies.waits = &m_waits;
        m_model->setStartupDependencies(std::move(dependencies));
    }

    void aPathBeforeTheTimeoutResumesOnce()
    {
        QFuture<void> wait = m_model->waitForNetwork();
        QCOMPARE(m_waits.delays().back(), std::chrono::milliseconds(30000));
        m_paths.report(NetworkPathStatus::unsatisfied);
        QVERIFY(!wait.isFinished());

        m_paths.report(NetworkPathStatus::satisfied);
        QVERIFY(wait.isFinished());
        QCOMPARE(m_paths.cancels(), 1);
        m_paths.report(NetworkPathStatus::satisfied);
        m_waits.fireDue();  // the time-out is never cancelled; it finds the wait resumed
        QCOMPARE(debugLogLines(), QStringList{available});
        QCOMPARE(m_paths.cancels(), 1);
    }

    void theTimeoutBeforeAPathResumesOnce()
    {
        QFuture<void> wait = m_model->waitForNetwork();
        m_waits.fireDue();
        QVERIFY(wait.isFinished());
        QCOMPARE(m_paths.cancels(), 1);

        m_paths.report(NetworkPathStatus::satisfied);
        QCOMPARE(debugLogLines(), QStringList{timedOut});
        QCOMPARE(m_paths.cancels(), 1);
    }

    void aPathAndTheTimeoutAtTheSameMomentResumeOnce()
    {
        constexpr int rounds = 200;
        for (int round = 0; round < rounds; ++round) {
            QFuture<void> wait = m_model->waitForNetwork();
            std::latch together(2);
            std::thread path([&] {
                together.arrive_and_wait();
                m_paths.report(NetworkPathStatus::satisfied);
            });
            std::thread timeout([&] {
                together.arrive_and_wait();
                m_waits.fireDue();
            });
            path.join();
            timeout.join();
            QVERIFY(wait.isFinished());
            m_paths.reset();  // the next round's monitor alone
        }
        QCOMPARE(debugLogCount(available) + debugLogCount(timedOut), rounds);
    }

    // The program's own delayed work (the 30 s time-out) never runs before its delay is over,
    // whatever timer Qt picks for it: delays of seconds, started at moments spread over a timer's
    // rounding, each measured from before it was asked for to when it ran.
    void theSystemsDelayedWorkNeverRunsEarly()
    {
        using Clock = std::chrono::steady_clock;
        constexpr int works = 8;
        const std::chrono::milliseconds delay(2400);
        std::vector<Clock::time_point> asked(works);
        std::vector<std::optional<Clock::time_point>> ran(works);
        for (int i = 0; i < works; ++i) {
            asked[i] = Clock::now();
            StartupWaits::system().runAfter(delay, [&ran, i] { ran[i] = Clock::now(); });
            QTest::qWait(37);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(ran.begin(), ran.end(), [](const auto& at) { return at.has_value(); }),
                                 delay.count() + 5000);
        QStringList early;
        for (int i = 0; i < works; ++i) {
            if (*ran[i] - asked[i] < delay)
                early << QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(*ran[i] - asked[i]).count());
        }
        QVERIFY2(early.isEmpty(), qPrintable(QStringLiteral("ran after ") + early.join(QStringLiteral(", ")) +
                                             QStringLiteral(" ms")));
    }
};

MURMORA_TEST_MAIN(NetworkWaitTest)
#include "NetworkWaitTest.moc"
