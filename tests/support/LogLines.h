#pragma once

#include "app/LogFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

// The messages of the program's log file, without their time stamps.
inline QStringList logLines()
{
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    static const QRegularExpression stamp(QStringLiteral("^\\[[^\\]]*\\] "));
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines << QString(line).remove(stamp);
    return lines;
}

inline void clearLog()
{
    QFile::remove(logFilePath());
}

// How many log messages start with `prefix`.
inline int logCount(const QString& prefix)
{
    int count = 0;
    for (const QString& line : logLines())
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}
