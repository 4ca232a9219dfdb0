#include "log/LogFile.h"
#include "models/AppState.h"
#include "models/InsightsCalculator.h"
#include "models/InsightsModel.h"
#include "services/backend/BackendError.h"

#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QPromise>
#include <QSignalSpy>

namespace {

const QTimeZone kZone("Europe/Berlin");
const QDateTime kNow(QDate(2026, 6, 10), QTime(15, 0), kZone);

TranscriptionEntry entry(const QString& cleaned, const QDateTime& when)
{
    TranscriptionEntry e;
    e.originalText = QStringLiteral("original words not counted here at all");
    e.cleanedText = cleaned;
    e.timestamp = when;
    return e;
}

TranscriptRow row(const QString& raw, std::optional<QString> cleaned, std::optional<qint64> words,
                  std::optional<qint64> seconds, const QDateTime& when)
{
    TranscriptRow r;
    r.id = QUuid::createUuid();
    r.raw_text = raw;
    r.cleaned_text = std::move(cleaned);
    r.word_count = words;
    r.duration_seconds = seconds;
    r.created_at = when;
    return r;
}

bool finished(QFuture<void> future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, 5000);
}

}  // namespace

class InsightsModelTest : public QObject
{
    Q_OBJECT

private:
    // The fetch answers with whatever the test put in m_answer, or the promise it holds open.
    std::unique_ptr<InsightsModel> model()
    {
        return std::make_unique<InsightsModel>(
            [this](int limit) {
                m_limits << limit;
                if (m_pending) {
                    auto promise = std::make_shared<QPromise<QList<TranscriptRow>>>();
                    promise->start();
                    m_open << promise;
                    return promise->future();
                }
                if (m_fail)
                    return QtFuture::makeExceptionalFuture<QList<TranscriptRow>>(std::make_exception_ptr(
                        BackendError(BackendError::Kind::Network, QStringLiteral("Could not connect"))));
                // makeReadyFuture(QList) would give one result per row.
                QPromise<QList<TranscriptRow>> promise;
                promise.start();
                promise.addResult(m_rows);
                promise.finish();
                return promise.future();
            },
            [] { return kNow; }, kZone);
    }

    QList<TranscriptRow> m_rows;
    bool m_fail = false;
    bool m_pending = false;
    QList<int> m_limits;
    QList<std::shared_ptr<QPromise<QList<TranscriptRow>>>> m_open;
    QList<TranscriptionEntry> m_history;

    InsightsModel::History history()
    {
        return [this] { return m_history; };
    }

private Q_SLOTS:
    void init()
    {
        m_rows.clear();
        m_fail = m_pending = false;
        m_limits.clear();
        m_open.clear();
        m_history.clear();
        clearDebugLog();
    }

    void startsWithTheStatisticsOfNoRecords()
    {
        auto insights = model();
        QCOMPARE(insights->stats(), InsightsCalculator::calculate({}, kNow, kZone));
        QCOMPARE(insights->stats().lastSevenDays.size(), 7);
        QVERIFY(insights->records().isEmpty());
        QVERIFY(!insights->isLoading() && !insights->isShowingLocalFallback());
    }

    void signedOutShowsTheLocalHistoryNewestFirst()
    {
        const QDateTime t = kNow.addSecs(-3600);
        m_history = {entry(QStringLiteral("older one"), t.addDays(-1)), entry(QStringLiteral(" first  of two "), t),
                     entry(QStringLiteral("second\nof two, same time"), t)};
        auto insights = model();
        QSignalSpy loading(insights.get(), &InsightsModel::isLoadingChanged);
        QVERIFY(finished(insights->load(false, history())));
        QVERIFY(m_limits.isEmpty());  // no backend read
        QCOMPARE(loading.count(), 2);
        QVERIFY(!insights->isLoading() && !insights->isShowingLocalFallback());

        const QList<InsightRecord>& records = insights->records();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].id, m_history[1].id);  // equal times keep the history's order
        QCOMPARE(records[1].id, m_history[2].id);
        QCOMPARE(records[2].id, m_history[0].id);
        QCOMPARE(records[0].text, QStringLiteral(" first  of two "));
        QCOMPARE(records[0].wordCount, 3);
        QCOMPARE(records[1].wordCount, 5);
        QVERIFY(!records[0].durationSeconds);
        QCOMPARE(insights->stats().totalWords, 10);
        QVERIFY(!insights->stats().averageWPM);
        QCOMPARE(insights->stats().dayStreak, 2);
    }

    void signedInMapsTheBackendRows()
    {
        m_rows = {row(QStringLiteral("raw words here"), std::nullopt, std::nullopt, 6, kNow.addSecs(-60)),
                  row(QStringLiteral("raw"), QStringLiteral("Clean, text."), 0, std::nullopt, kNow.addSecs(-120)),
                  row(QStringLiteral("raw"), QString(), std::nullopt, 30, kNow.addSecs(-180))};
        m_history = {entry(QStringLiteral("local only"), kNow)};
        auto insights = model();
        QVERIFY(finished(insights->load(true, history())));
        QCOMPARE(m_limits, QList<int>{1000});
        const QList<InsightRecord>& records = insights->records();
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].text, QStringLiteral("raw words here"));  // no cleaned text: the raw text
        QCOMPARE(records[0].wordCount, 3);                          // counted from the shown text
        QCOMPARE(records[0].durationSeconds, std::optional<qint64>(6));
        QCOMPARE(records[1].text, QStringLiteral("Clean, text."));
        QCOMPARE(records[1].wordCount, 0);  // stored 0 stays 0
        QCOMPARE(records[2].text, QString());  // an empty cleaned text is still the cleaned text
        QCOMPARE(records[2].wordCount, 0);
        QCOMPARE(insights->stats().averageWPM, std::optional<double>(3.0 / 36.0 * 60.0));
        QVERIFY(!insights->isShowingLocalFallback());
    }

    void emptyCloudAnswerStandsOverTheLocalHistory()
    {
        m_history = {entry(QStringLiteral("local only"), kNow)};
        auto insights = model();
        QVERIFY(finished(insights->load(true, history())));
        QVERIFY(insights->records().isEmpty());
        QVERIFY(!insights->isShowingLocalFallback());
    }

    void failedFetchFallsBackToThisDeviceUntilALaterLoadSucceeds()
    {
        m_history = {entry(QStringLiteral("two words"), kNow)};
        m_fail = true;
        auto insights = model();
        QVERIFY(finished(insights->load(true, history())));
        QVERIFY(insights->isShowingLocalFallback());
        QVERIFY(!insights->isLoading());
        QCOMPARE(insights->records().size(), 1);
        QCOMPARE(insights->records().first().wordCount, 2);
        QCOMPARE(debugLogText().count(QStringLiteral("] Insights: cloud unavailable — showing this device\n")), 1);
        QVERIFY(!debugLogText().contains(QStringLiteral("Could not connect")));

        m_fail = false;
        m_rows = {row(QStringLiteral("a b c"), std::nullopt, std::nullopt, std::nullopt, kNow)};
        QVERIFY(finished(insights->load(true, history())));
        QVERIFY(!insights->isShowingLocalFallback());
        QCOMPARE(insights->records().first().wordCount, 3);
    }

    void historyIsReadWhenTheFetchFails()
    {
        m_pending = true;
        auto insights = model();
        QFuture<void> done = insights->load(true, history());
        QVERIFY(insights->isLoading());
        m_history = {entry(QStringLiteral("added while waiting"), kNow)};
        m_open.first()->setException(std::make_exception_ptr(BackendError(BackendError::Kind::Network, QStringLiteral("x"))));
        m_open.first()->finish();
        QVERIFY(finished(done));
        QCOMPARE(insights->records().size(), 1);
    }

    void aCancelledFetchTakesTheFailurePath()
    {
        m_pending = true;
        m_history = {entry(QStringLiteral("on this device"), kNow)};
        auto insights = model();
        QFuture<void> done = insights->load(true, history());
        m_open.first()->future().cancel();
        m_open.first()->finish();
        QVERIFY(finished(done));
        QVERIFY(!insights->isLoading());
        QVERIFY(insights->isShowingLocalFallback());
        QCOMPARE(insights->records().size(), 1);
        QCOMPARE(debugLogText().count(QStringLiteral("] Insights: cloud unavailable — showing this device\n")), 1);
    }

    void reloadingTheSameDataNotifiesOnlyTheLoadingFlag()
    {
        m_rows = {row(QStringLiteral("a b"), std::nullopt, std::nullopt, 10, kNow.addSecs(-5))};
        auto insights = model();
        QVERIFY(finished(insights->load(true, history())));
        QSignalSpy records(insights.get(), &InsightsModel::recordsChanged);
        QSignalSpy stats(insights.get(), &InsightsModel::statsChanged);
        QSignalSpy fallback(insights.get(), &InsightsModel::isShowingLocalFallbackChanged);
        QSignalSpy loading(insights.get(), &InsightsModel::isLoadingChanged);
        QVERIFY(finished(insights->load(true, history())));
        QCOMPARE(records.count(), 0);
        QCOMPARE(stats.count(), 0);
        QCOMPARE(fallback.count(), 0);
        QCOMPARE(loading.count(), 2);
    }

    void readsTheSignedInUserAndHistoryOfTheApplicationModel()
    {
        AppStateFixture f;
        AppState appState(MODEL_ARGS(f));
        appState.setTranscriptionHistory({entry(QStringLiteral("on this device"), kNow)});
        m_rows = {row(QStringLiteral("in the cloud"), std::nullopt, std::nullopt, std::nullopt, kNow)};

        auto insights = model();
        QVERIFY(finished(insights->load(appState)));
        QVERIFY(m_limits.isEmpty());
        QCOMPARE(insights->records().first().text, QStringLiteral("on this device"));

        appState.setCurrentUser(BackendUser{QUuid::createUuid(), std::nullopt});
        QVERIFY(finished(insights->load(appState)));
        QCOMPARE(m_limits, QList<int>{1000});
        QCOMPARE(insights->records().first().text, QStringLiteral("in the cloud"));
    }

    void overlappingLoadsApplyInTheOrderTheyFinish()
    {
        m_pending = true;
        auto insights = model();
        QFuture<void> first = insights->load(true, history());
        QFuture<void> second = insights->load(true, history());
        QCOMPARE(m_open.size(), 2);

        const auto answer = [](QPromise<QList<TranscriptRow>>& promise, const QString& text) {
            promise.addResult(QList{row(text, std::nullopt, std::nullopt, std::nullopt, kNow)});
            promise.finish();
        };
        answer(*m_open[1], QStringLiteral("second"));
        QVERIFY(finished(second));
        QVERIFY(!insights->isLoading());  // the first to finish clears it while the other waits
        answer(*m_open[0], QStringLiteral("first"));
        QVERIFY(finished(first));
        QCOMPARE(insights->records().first().text, QStringLiteral("first"));
    }
};

MURMORA_TEST_MAIN(InsightsModelTest)
#include "InsightsModelTest.moc"
