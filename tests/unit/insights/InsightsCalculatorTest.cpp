#include "models/InsightsCalculator.h"

#include "TestEnvironment.h"

namespace {

const QTimeZone berlin("Europe/Berlin");

QDateTime local(int y, int m, int d, int h = 12, int min = 0, int s = 0, int ms = 0,
                const QTimeZone& zone = berlin)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), zone);
}

InsightRecord record(const QDateTime& when, qint64 words, std::optional<qint64> seconds = {})
{
    return InsightRecord{QUuid::createUuid(), QStringLiteral("text"), when, words, seconds};
}

QList<qint64> barWords(const InsightStats& stats)
{
    QList<qint64> words;
    for (const InsightDay& day : stats.lastSevenDays)
        words << day.words;
    return words;
}

}  // namespace

class InsightsCalculatorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noRecordsGiveSevenEmptyDaysEndingToday()
    {
        const QDateTime now = local(2026, 6, 10, 15);
        const InsightStats stats = InsightsCalculator::calculate({}, now, berlin);
        QCOMPARE(stats.totalWords, 0);
        QVERIFY(!stats.averageWPM);
        QCOMPARE(stats.dayStreak, 0);
        QCOMPARE(stats.lastSevenDays.size(), 7);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(stats.lastSevenDays[i].date, QDate(2026, 6, 4 + i).startOfDay(berlin));
            QCOMPARE(stats.lastSevenDays[i].words, 0);
        }
    }

    void wordsPerMinute_data()
    {
        QTest::addColumn<QList<InsightRecord>>("records");
        QTest::addColumn<qint64>("totalWords");
        QTest::addColumn<double>("wpm");  // negative: absent

        const QDateTime t = local(2026, 6, 10);
        // Weighted by duration: an average of per-record rates would give 83.3.
        QTest::newRow("timed and untimed")
            << QList{record(t, 50, 30), record(t, 100, 90), record(t, 40)} << qint64(190) << 75.0;
        QTest::newRow("only untimed") << QList{record(t, 10), record(t, 5)} << qint64(15) << -1.0;
        QTest::newRow("zero and negative durations are untimed")
            << QList{record(t, 10, 0), record(t, 20, -5), record(t, 30, 60)} << qint64(60) << 30.0;
        QTest::newRow("zero words timed") << QList{record(t, 0, 10)} << qint64(0) << 0.0;
    }

    void wordsPerMinute()
    {
        QFETCH(QList<InsightRecord>, records);
        QFETCH(qint64, totalWords);
        QFETCH(double, wpm);
        const InsightStats stats = InsightsCalculator::calculate(records, local(2026, 6, 10, 18), berlin);
        QCOMPARE(stats.totalWords, totalWords);
        if (wpm < 0)
            QVERIFY(!stats.averageWPM);
        else
            QCOMPARE(stats.averageWPM, std::optional<double>(wpm));
    }

    void streak_data()
    {
        QTest::addColumn<QList<int>>("daysAgo");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<qint64>("streak");

        QTest::newRow("none") << QList<int>{} << qint64(5) << qint64(0);
        QTest::newRow("yesterday and the day before") << QList{1, 2} << qint64(5) << qint64(2);
        QTest::newRow("today, gap yesterday") << QList{0, 2} << qint64(5) << qint64(1);
        QTest::newRow("only two days ago") << QList{2} << qint64(5) << qint64(0);
        QTest::newRow("same day counts once") << QList{0, 0, 0, 1} << qint64(5) << qint64(2);
        QTest::newRow("five days running, older gap") << QList{0, 1, 2, 3, 4, 6, 7} << qint64(5) << qint64(5);
        QTest::newRow("zero-word dictations count") << QList{0, 1} << qint64(0) << qint64(2);
    }

    void streak()
    {
        QFETCH(QList<int>, daysAgo);
        QFETCH(qint64, words);
        QFETCH(qint64, streak);
        const QDateTime now = local(2026, 6, 10, 9);
        QList<InsightRecord> records;
        for (int ago : daysAgo)
            records << record(local(2026, 6, 10 - ago, 20), words);
        QCOMPARE(InsightsCalculator::calculate(records, now, berlin).dayStreak, streak);
    }

    void barsSplitAtLocalMidnightAcrossDaylightSavingChanges_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<InsightRecord>>("records");
        QTest::addColumn<QList<qint64>>("bars");
        QTest::addColumn<int>("changeDay");   // index of the day whose length is not 24 h
        QTest::addColumn<int>("changeHours");

        // 29 March 2026 has 23 hours in Berlin.
        QTest::newRow("spring forward")
            << local(2026, 3, 30, 10)
            << QList{record(local(2026, 3, 23, 23, 59, 59, 999), 1000),  // before the window
                     record(local(2026, 3, 24, 0, 0), 1),                // first instant of day 0
                     record(local(2026, 3, 29, 23, 59, 59, 999), 10),    // last instant of the short day
                     record(local(2026, 3, 30, 0, 0), 100),              // first instant of today
                     record(local(2026, 3, 30, 22), 1000)}               // later than now
            << QList<qint64>{1, 0, 0, 0, 0, 10, 1100} << 5 << 23;
        // 25 October 2026 has 25 hours in Berlin; 02:30 happens twice.
        const QDateTime firstHalfPastTwo = QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC);
        QTest::newRow("fall back")
            << local(2026, 10, 26, 8)
            << QList{record(firstHalfPastTwo, 3), record(firstHalfPastTwo.addSecs(3600), 4),
                     record(local(2026, 10, 25, 23, 30), 5), record(local(2026, 10, 26, 0, 0), 7)}
            << QList<qint64>{0, 0, 0, 0, 0, 12, 7} << 5 << 25;
    }

    void barsSplitAtLocalMidnightAcrossDaylightSavingChanges()
    {
        QFETCH(QDateTime, now);
        QFETCH(QList<InsightRecord>, records);
        QFETCH(QList<qint64>, bars);
        QFETCH(int, changeDay);
        QFETCH(int, changeHours);
        const InsightStats stats = InsightsCalculator::calculate(records, now, berlin);
        QCOMPARE(barWords(stats), bars);
        QCOMPARE(stats.lastSevenDays.last().date, now.date().startOfDay(berlin));
        const QDateTime start = stats.lastSevenDays[changeDay].date;
        const QDateTime next = stats.lastSevenDays[changeDay + 1].date;
        QCOMPARE(start.secsTo(next), qint64(changeHours) * 3600);
        QCOMPARE(start.toTimeZone(berlin).time(), QTime(0, 0));
    }

    // Sao Paulo skipped 00:00–01:00 on 4 November 2018: that day starts at 01:00.
    void dayWithoutMidnightStillStartsItsDayAndKeepsTheStreak()
    {
        const QTimeZone saoPaulo("America/Sao_Paulo");
        const auto at = [&](int d, int h, int min = 0) { return local(2018, 11, d, h, min, 0, 0, saoPaulo); };
        const QList records{record(at(3, 23, 30), 2), record(at(4, 1, 0), 3), record(at(5, 0, 10), 4)};
        const InsightStats stats = InsightsCalculator::calculate(records, at(5, 12), saoPaulo);
        QCOMPARE(stats.dayStreak, 3);
        QCOMPARE(barWords(stats), (QList<qint64>{0, 0, 0, 0, 2, 3, 4}));
        const QDateTime gapDay = stats.lastSevenDays[5].date;
        QCOMPARE(gapDay.toTimeZone(saoPaulo).time(), QTime(1, 0));
        QCOMPARE(gapDay.secsTo(stats.lastSevenDays[6].date), qint64(23) * 3600);
    }

    void recordOrderDoesNotMatter()
    {
        const QDateTime now = local(2026, 6, 10, 9);
        QList records{record(local(2026, 6, 9), 3, 20), record(local(2026, 6, 10, 8), 4),
                      record(local(2026, 6, 8), 5, 40)};
        const InsightStats forward = InsightsCalculator::calculate(records, now, berlin);
        std::reverse(records.begin(), records.end());
        QCOMPARE(InsightsCalculator::calculate(records, now, berlin), forward);
    }

    void wordCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("words");

        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("three blanks") << QStringLiteral("   ") << qint64(0);
        QTest::newRow("blanks and line feed") << QStringLiteral("  two \n words  ") << qint64(2);
        QTest::newRow("punctuation does not split") << QStringLiteral("hello,") << qint64(1);
        QTest::newRow("hyphen does not split") << QStringLiteral("well-known, right?") << qint64(2);
        QTest::newRow("tab, vertical tab, form feed, CR")
            << QStringLiteral("a\tb\vc\fd\re") << qint64(5);
        QTest::newRow("no-break, ideographic, next line, line and paragraph separators")
            << QStringLiteral("a\u00A0b\u3000c\u0085d\u2028e\u2029f\u202Fg") << qint64(7);
        QTest::newRow("zero-width space is not white space") << QStringLiteral("a\u200Bb") << qint64(1);
        // A combining mark after a blank belongs to the blank's character.
        QTest::newRow("blank with combining mark") << QStringLiteral("a \u0301 b") << qint64(2);
        QTest::newRow("astral letters") << QStringLiteral("\U0001D49C \U0001F600\u200D\U0001F525") << qint64(2);
    }

    void wordCount()
    {
        QFETCH(QString, text);
        QFETCH(qint64, words);
        QCOMPARE(InsightsCalculator::wordCount(text), words);
    }
};

MURMORA_TEST_MAIN(InsightsCalculatorTest)
#include "InsightsCalculatorTest.moc"
