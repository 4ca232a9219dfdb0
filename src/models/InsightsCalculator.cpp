#include "models/InsightsCalculator.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace InsightsCalculator {

namespace {

// Days are keyed by their calendar date in the user's zone rather than by wall-clock arithmetic
// on instants, so a day whose midnight does not exist (a daylight-saving jump at 00:00) still
// has one start, and "yesterday" of such a day is found.
QDate localDate(const QDateTime& instant, const QTimeZone& zone)
{
    return instant.toTimeZone(zone).date();
}

}  // namespace

InsightStats calculate(const QList<InsightRecord>& records, const QDateTime& now,
                       const QTimeZone& calendar)
{
    InsightStats stats;

    qint64 timedWords = 0;
    qint64 timedSeconds = 0;
    bool anyTimed = false;
    QSet<qint64> activeDays;
    activeDays.reserve(records.size());
    for (const InsightRecord& record : records) {
        stats.totalWords += record.wordCount;
        if (record.durationSeconds && *record.durationSeconds >= 1) {
            anyTimed = true;
            timedWords += record.wordCount;
            timedSeconds += *record.durationSeconds;
        }
        const QDate day = localDate(record.timestamp, calendar);
        if (day.isValid())
            activeDays.insert(day.toJulianDay());
    }
    if (anyTimed && timedSeconds > 0)
        stats.averageWPM = double(timedWords) / double(timedSeconds) * 60.0;

    const QDate today = localDate(now, calendar);
    const auto isActive = [&](const QDate& day) {
        return day.isValid() && activeDays.contains(day.toJulianDay());
    };

    QDate current;
    if (isActive(today))
        current = today;
    else if (isActive(today.addDays(-1)))
        current = today.addDays(-1);
    while (isActive(current)) {
        ++stats.dayStreak;
        current = current.addDays(-1);
    }

    for (int offset = -6; offset <= 0; ++offset) {
        const QDate day = today.addDays(offset);
        const QDate next = day.addDays(1);
        if (!day.isValid() || !next.isValid())
            continue;
        const QDateTime start = day.startOfDay(calendar);
        const QDateTime end = next.startOfDay(calendar);
        qint64 words = 0;
        for (const InsightRecord& record : records) {
            if (record.timestamp >= start && record.timestamp < end)
                words += record.wordCount;
        }
        stats.lastSevenDays.append(InsightDay{start, words});
    }
    return stats;
}

qint64 wordCount(const QString& text)
{
    qint64 words = 0;
    bool inWord = false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = graphemes.toNextBoundary(); end > 0; end = graphemes.toNextBoundary()) {
        char32_t first = text.at(start).unicode();
        if (QChar::isHighSurrogate(first) && start + 1 < text.size())
            first = QChar::surrogateToUcs4(text.at(start), text.at(start + 1));
        const bool space = u_hasBinaryProperty(UChar32(first), UCHAR_WHITE_SPACE);
        if (!space && !inWord)
            ++words;
        inWord = !space;
        start = end;
    }
    return words;
}

}  // namespace InsightsCalculator
