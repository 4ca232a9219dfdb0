#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// One dictation as the insight statistics see it.
struct InsightRecord
{
    QUuid id;
    QString text;
    QDateTime timestamp;
    qint64 wordCount = 0;
    // Whole seconds of recording; absent when the source did not record it.
    std::optional<qint64> durationSeconds;

    friend bool operator==(const InsightRecord&, const InsightRecord&) = default;
};
