#pragma once

#include "models/InsightRecord.h"
#include "models/InsightStats.h"

#include <QList>
#include <QTimeZone>

// Turns a list of dictations into the Home tab's statistics. Pure: no settings, no storage.
namespace InsightsCalculator {

// Calendar days are Gregorian days in `calendar` (the user's time zone); the order of `records`
// does not matter.
InsightStats calculate(const QList<InsightRecord>& records, const QDateTime& now,
                       const QTimeZone& calendar);

// The number of non-empty pieces left when `text` is split at every user-perceived character
// whose first code point is Unicode White_Space. Punctuation and hyphens do not split.
qint64 wordCount(const QString& text);

}  // namespace InsightsCalculator
