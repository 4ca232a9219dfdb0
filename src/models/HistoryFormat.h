#pragma once

#include "models/TranscriptionEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The stored form of the local history: one compact JSON array of objects with "id" (upper-case
// UUID), "originalText", "cleanedText" and "timestamp" (seconds since 2001-01-01 00:00:00 UTC).
namespace HistoryFormat {

QByteArray encode(const QList<TranscriptionEntry>& entries);

// A stored record that could not be read and was left out: its place in the stored list
// (counting from 1) and why, in a few words.
struct UnreadableRecord
{
    qsizetype position = 0;
    QString reason;
};

// The records of a stored history, judged one by one. None only when the data is no JSON array at
// all. A record that cannot be read (no object, a member missing or of the wrong type, an id that
// is no UUID, a timestamp that is no date between the years 1 and 9999) is left out, and listed in
// `unreadable` when given; every other record is kept, in its stored order, with its time as
// stored whatever the clock says. Members in any order, extra members, lower-case ids and
// whole-number timestamps are accepted.
std::optional<QList<TranscriptionEntry>> decode(const QByteArray& data, QList<UnreadableRecord>* unreadable = nullptr);

}  // namespace HistoryFormat
