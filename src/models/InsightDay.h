#pragma once

#include <QDateTime>

// The words dictated on one calendar day; `date` is the first instant of that day.
struct InsightDay
{
    QDateTime date;
    qint64 words = 0;

    friend bool operator==(const InsightDay&, const InsightDay&) = default;
};
