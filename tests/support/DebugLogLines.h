#pragma once

#include "app/LogFile.h"

#include <QFile>
#include <QStringList>

// The messages of the program's log file (timestamps cut off), for checking log lines.
inline QStringList debugLogLines()
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype end = line.indexOf(QStringLiteral("] "));
        if (line.startsWith(QLatin1Char('[')) && end > 0)
            messages << line.mid(end + 2);
    }
    return messages;
}

// Empties the log file, so a test sees only its own lines.
inline void clearDebugLog()
{
    QFile file(logFilePath());
    if (file.exists())
        file.resize(0);
}
