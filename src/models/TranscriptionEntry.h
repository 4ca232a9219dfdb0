#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// One finished dictation in the local history. Two entries are the same record when their ids
// are equal.
struct TranscriptionEntry
{
    QUuid id = QUuid::createUuid();
    QString originalText;  // the joined text before punctuation and clean-up
    QString cleanedText;   // the text that was output
    QDateTime timestamp = QDateTime::currentDateTimeUtc();

    friend bool operator==(const TranscriptionEntry& a, const TranscriptionEntry& b) { return a.id == b.id; }
};
