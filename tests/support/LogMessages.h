#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The messages of a log file's text, time stamps cut off. A message holding line feeds continues
// on lines without a time stamp; those lines are joined back to it.
inline QStringList logMessages(QString text)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\\] "));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList messages;
    if (text.isEmpty())
        return messages;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const auto match = stamp.match(line);
        if (match.hasMatch())
            messages.append(line.mid(match.capturedLength()));
        else if (!messages.isEmpty())
            messages.last() += QLatin1Char('\n') + line;
    }
    return messages;
}
