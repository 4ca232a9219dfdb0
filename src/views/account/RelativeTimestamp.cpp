#include "views/account/RelativeTimestamp.h"

#include <QRegularExpression>

#include <cmath>

QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    // Qt offers the long and the numeric short form; the abbreviated one is the long form
    // without its weekday and with the month's short name.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[^dMy']*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

QString relativeTimestamp(const QDateTime& date, const QDateTime& now, const QTimeZone& timeZone,
                          const QLocale& locale)
{
    const double interval = date.isValid() && now.isValid() ? double(date.msecsTo(now)) / 1000.0 : NAN;
    if (!(interval >= 60))  // also a date in the future, or none
        return QStringLiteral("just now");
    if (interval < 3600)
        return QString::number(qint64(interval / 60)) + QStringLiteral(" min ago");
    if (interval < 86400)
        return QString::number(qint64(interval / 3600)) + QStringLiteral(" hr ago");
    const QDate day = date.toTimeZone(timeZone).date();
    const QDate today = now.toTimeZone(timeZone).date();
    if (day.addDays(1) == today)
        return QStringLiteral("yesterday");
    const qint64 days = std::max<qint64>(2, day.daysTo(today));
    if (days <= 7)
        return QString::number(days) + QStringLiteral(" days ago");
    return abbreviatedDate(day, locale);
}
