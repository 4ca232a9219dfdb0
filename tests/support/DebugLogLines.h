#pragma once

#include "app/LogFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// The whole text of the program's log file.
inline QString debugLogText()
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The messages of the program's log file, time stamps cut off. A message holding line feeds
// continues on lines without a time stamp; those lines are joined back to it.
inline QStringList debugLogLines()
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\\] "));
    QString text = debugLogText();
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

// Empties the log, so a test sees only its own lines.
inline void clearDebugLog()
{
    QFile::remove(logFilePath());
}

// How many log messages start with `prefix`.
inline int debugLogCount(const QString& prefix)
{
    int count = 0;
    for (const QString& message : debugLogLines())
        count += message.startsWith(prefix) ? 1 : 0;
    return count;
}
