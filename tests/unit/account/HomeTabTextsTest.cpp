#include "views/account/HomeTab.h"

#include "TestEnvironment.h"

namespace {

const QLocale kUS(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

InsightRecord record(const QString& text)
{
    return InsightRecord{QUuid::createUuid(), text, QDateTime::currentDateTimeUtc(), 1, std::nullopt};
}

QStringList texts(const QList<InsightRecord>& records)
{
    QStringList result;
    for (const InsightRecord& r : records)
        result << r.text;
    return result;
}

}  // namespace

class HomeTabTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cardValues_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<std::optional<double>>("average");
        QTest::addColumn<qint64>("streak");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("grouping, US") << kUS << qint64(12345) << std::optional<double>(75.0) << qint64(3)
                                      << QStringList{"12,345", "75", "3"};
        QTest::newRow("grouping, German") << kGerman << qint64(1234567) << std::optional<double>(1234.4) << qint64(1234)
                                          << QStringList{"1.234.567", "1.234", "1.234"};
        QTest::newRow("no timed record") << kUS << qint64(0) << std::optional<double>() << qint64(0)
                                         << QStringList{"0", "—", "0"};
        QTest::newRow("a half rounds up") << kUS << qint64(7) << std::optional<double>(74.5) << qint64(1)
                                          << QStringList{"7", "75", "1"};
        QTest::newRow("just under a half") << kUS << qint64(7) << std::optional<double>(74.499) << qint64(1)
                                           << QStringList{"7", "74", "1"};
        QTest::newRow("half of one") << kUS << qint64(1) << std::optional<double>(0.5) << qint64(1)
                                     << QStringList{"1", "1", "1"};
    }

    void cardValues()
    {
        QFETCH(QLocale, locale);
        QFETCH(qint64, total);
        QFETCH(std::optional<double>, average);
        QFETCH(qint64, streak);
        QFETCH(QStringList, expected);
        InsightStats stats;
        stats.totalWords = total;
        stats.averageWPM = average;
        stats.dayStreak = streak;
        QCOMPARE(HomeTab::cardValues(stats, locale), expected);
    }

    void searchLowerCasesBothSidesByTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");

        const QStringList mixed{"hello there", "Say HELLO", "goodbye"};
        QTest::newRow("capitals find lower case") << kUS << mixed << "HELLO" << QStringList{"hello there", "Say HELLO"};
        QTest::newRow("lower case finds capitals") << kUS << mixed << "say hello" << QStringList{"Say HELLO"};
        QTest::newRow("empty search keeps all") << kUS << mixed << "" << mixed;
        QTest::newRow("a blank is a search") << kUS << mixed << " " << QStringList{"hello there", "Say HELLO"};
        QTest::newRow("nothing matches") << kUS << mixed << "zebra" << QStringList{};
        QTest::newRow("composed finds decomposed") << kUS << QStringList{"un cafe\u0301 noir", "cafe"} << "café"
                                                   << QStringList{"un cafe\u0301 noir"};
        // Turkish lower-cases I to dotless ı, so "IRMAK" finds "ırmak" but not "irmak".
        const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
        QTest::newRow("Turkish dotless i") << turkish << QStringList{"ırmak kenarı", "irmak"} << "IRMAK"
                                           << QStringList{"ırmak kenarı"};
    }

    void searchLowerCasesBothSidesByTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, records);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        QList<InsightRecord> list;
        for (const QString& text : records)
            list << record(text);
        QCOMPARE(texts(HomeTab::matchingRecords(list, search, locale)), expected);
    }

    void searchKeepsTheFirstTwentyMatches()
    {
        QList<InsightRecord> list;
        for (int i = 0; i < 30; ++i)
            list << record(QStringLiteral("%1 %2").arg(i % 3 ? "match" : "other").arg(i));
        const QList<InsightRecord> matches = HomeTab::matchingRecords(list, QStringLiteral("match"), kUS);
        QCOMPARE(matches.size(), 20);
        QCOMPARE(matches.first().text, QStringLiteral("match 1"));
        QCOMPARE(matches.last().text, QStringLiteral("match 29"));
        QCOMPARE(HomeTab::matchingRecords(list, {}, kUS).size(), 20);
    }

    void weekdayLabelsAreTheLocalesNarrowSymbols_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("US English") << kUS << QStringList{"T", "F", "S", "S", "M", "T", "W"};
        QTest::newRow("German") << kGerman << QStringList{"D", "F", "S", "S", "M", "D", "M"};
        QTest::newRow("C locale: English letters, not digits")
            << QLocale::c() << QStringList{"T", "F", "S", "S", "M", "T", "W"};
    }

    void weekdayLabelsAreTheLocalesNarrowSymbols()
    {
        QFETCH(QLocale, locale);
        QFETCH(QStringList, expected);
        // Days start at local midnight in Tokyo, which is still the day before in UTC.
        const QTimeZone tokyo("Asia/Tokyo");
        QList<InsightDay> days;
        for (int i = 0; i < 7; ++i)
            days << InsightDay{QDateTime(QDate(2026, 12, 3).addDays(i), QTime(0, 0), tokyo), 0};
        QCOMPARE(HomeTab::weekdayLabels(days, tokyo, locale), expected);
    }
};

MURMORA_TEST_MAIN(HomeTabTextsTest)
#include "HomeTabTextsTest.moc"
