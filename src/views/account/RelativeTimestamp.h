#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// How long ago `date` was, seen at `now`, for a list row: "just now", "5 min ago", "23 hr ago",
// "yesterday", "3 days ago", else the abbreviated date in `locale`. Calendar days are those of
// `timeZone`; "yesterday" is the day before `now`'s day, so the result depends on nothing else.
QString relativeTimestamp(const QDateTime& date, const QDateTime& now, const QTimeZone& timeZone,
                          const QLocale& locale = QLocale());

// The locale's abbreviated date without weekday or time ("Dec 3, 2026" in US English).
QString abbreviatedDate(const QDate& date, const QLocale& locale = QLocale());
