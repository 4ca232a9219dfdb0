#pragma once

#include "LogMessages.h"
#include "log/LogFile.h"

#include <QFile>
#include <QStringList>

// The whole text of the program's log file.
inline QString debugLogText()
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The messages of the program's log file, time stamps cut off (see logMessages).
inline QStringList debugLogLines()
{
    return logMessages(debugLogText());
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
