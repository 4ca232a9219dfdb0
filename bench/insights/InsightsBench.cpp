// Time of the statistics over the largest input they get (1000 cloud records spread over a
// year) and of the word count of a long dictation. Prints the median of repeated runs.
#include "models/InsightsCalculator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

template<typename Work>
double medianMicroseconds(int runs, Work work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0), zone);
    QRandomGenerator random(7);
    QList<InsightRecord> records;
    for (int i = 0; i < 1000; ++i) {
        // Every day of the last 30 days has a dictation (a long streak), the rest spread wider.
        const qint64 back = i < 30 ? i * 86400 : qint64(random.bounded(365 * 86400));
        records << InsightRecord{QUuid::createUuid(), QStringLiteral("text"), now.addSecs(-back),
                                 qint64(random.bounded(200)), qint64(random.bounded(120))};
    }
    qint64 sink = 0;
    const double stats = medianMicroseconds(201, [&] {
        sink += InsightsCalculator::calculate(records, now, zone).dayStreak;
    });

    QString dictation;
    for (int i = 0; i < 2000; ++i)
        dictation += QStringLiteral("word, another-word\n ");
    const double words = medianMicroseconds(201, [&] { sink += InsightsCalculator::wordCount(dictation); });

    std::printf("calculate, 1000 records: %.1f us (median of 201)\n", stats);
    std::printf("wordCount, %lld characters: %.1f us (median of 201)\n", qlonglong(dictation.size()), words);
    return sink == 42 ? 1 : 0;
}
