#pragma once

#include "models/InsightDay.h"

#include <QList>

#include <optional>

// The four statistics of the Home tab.
struct InsightStats
{
    qint64 totalWords = 0;
    // Words per minute over the timed records; absent when none is timed.
    std::optional<double> averageWPM;
    // Consecutive days with a dictation, ending today or yesterday.
    qint64 dayStreak = 0;
    // The seven calendar days ending today, oldest first.
    QList<InsightDay> lastSevenDays;

    friend bool operator==(const InsightStats&, const InsightStats&) = default;
};
