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

// None when the data is not such an array: not JSON, not an array, a record lacking a member or
// holding one of the wrong type, an id that is no UUID, a timestamp before 2000 or more than a
// day ahead of now (then `implausible`, when given, says which record). Members in any order,
// extra members, lower-case ids and whole-number timestamps are accepted.
std::optional<QList<TranscriptionEntry>> decode(const QByteArray& data, QString* implausible = nullptr);

}  // namespace HistoryFormat
