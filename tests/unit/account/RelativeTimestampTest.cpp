#include "views/account/RelativeTimestamp.h"

#include "TestEnvironment.h"

namespace {

const QTimeZone kBerlin("Europe/Berlin");
// Brazil began its summer time at midnight: 2018-11-04 went from 23:59:59 on the 3rd to 01:00.
const QTimeZone kSaoPaulo("America/Sao_Paulo");
const QLocale kUS(QLocale::English, QLocale::UnitedStates);

QDateTime at(const QTimeZone& zone, int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), zone);
}

}  // namespace

class RelativeTimestampTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QTimeZone>("zone");
        QTest::addColumn<QString>("expected");

        const QDateTime now = at(kBerlin, 2026, 12, 11, 10, 0);
        QTest::newRow("30 s in the future") << now.addSecs(30) << now << kBerlin << "just now";
        QTest::newRow("a year in the future") << now.addYears(1) << now << kBerlin << "just now";
        QTest::newRow("no date") << QDateTime() << now << kBerlin << "just now";
        QTest::newRow("59 s") << now.addSecs(-59) << now << kBerlin << "just now";
        QTest::newRow("59.999 s") << now.addMSecs(-59'999) << now << kBerlin << "just now";
        QTest::newRow("60 s") << now.addSecs(-60) << now << kBerlin << "1 min ago";
        QTest::newRow("3599 s") << now.addSecs(-3599) << now << kBerlin << "59 min ago";
        QTest::newRow("3600 s") << now.addSecs(-3600) << now << kBerlin << "1 hr ago";
        QTest::newRow("a second short of 24 h") << now.addSecs(-86399) << now << kBerlin << "23 hr ago";
        QTest::newRow("yesterday evening, hours first") << at(kBerlin, 2026, 12, 10, 20) << at(kBerlin, 2026, 12, 11, 16)
                                                        << kBerlin << "20 hr ago";
        QTest::newRow("25 h, yesterday's date") << now.addSecs(-25 * 3600) << now << kBerlin << "yesterday";
        QTest::newRow("30 h, two days back") << at(kBerlin, 2026, 12, 9, 23) << at(kBerlin, 2026, 12, 11, 5)
                                             << kBerlin << "2 days ago";
        QTest::newRow("7 days back") << at(kBerlin, 2026, 12, 4, 23) << now << kBerlin << "7 days ago";
        QTest::newRow("8 days back") << at(kBerlin, 2026, 12, 3, 23) << now << kBerlin << "Dec 3, 2026";
        // The calendar day decides, not 24-hour steps: 23:30 in Berlin is already the next day in UTC.
        QTest::newRow("day of the zone, not of UTC") << at(kBerlin, 2026, 12, 9, 0, 30) << at(kBerlin, 2026, 12, 10, 23, 50)
                                                     << kBerlin << "yesterday";

        // The day after the skipped midnight starts at 01:00 and is 23 hours long.
        QTest::newRow("yesterday was the short day") << at(kSaoPaulo, 2018, 11, 4, 1, 0) << at(kSaoPaulo, 2018, 11, 5, 12)
                                                     << kSaoPaulo << "yesterday";
        QTest::newRow("over the short day, 2 days") << at(kSaoPaulo, 2018, 11, 3, 23, 30)
                                                    << at(kSaoPaulo, 2018, 11, 5, 1, 0) << kSaoPaulo << "2 days ago";
        QTest::newRow("33 h back onto the short day") << at(kSaoPaulo, 2018, 11, 2, 23, 30)
                                                      << at(kSaoPaulo, 2018, 11, 4, 10) << kSaoPaulo << "2 days ago";
        QTest::newRow("7 days back over the change") << at(kSaoPaulo, 2018, 10, 29, 9) << at(kSaoPaulo, 2018, 11, 5, 8)
                                                     << kSaoPaulo << "7 days ago";
    }

    void texts()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QTimeZone, zone);
        QFETCH(QString, expected);
        QVERIFY(zone.isValid());
        QCOMPARE(relativeTimestamp(date, now, zone, kUS), expected);
    }

    void abbreviatedDateFollowsTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("US English") << kUS << "Dec 3, 2026";
        QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << "3 déc. 2026";
    }

    void abbreviatedDateFollowsTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, expected);
        QCOMPARE(abbreviatedDate(QDate(2026, 12, 3), locale), expected);
    }
};

MURMORA_TEST_MAIN(RelativeTimestampTest)
#include "RelativeTimestampTest.moc"
