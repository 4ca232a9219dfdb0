#pragma once

#include "DebugLogLines.h"

#include <QRegularExpression>
#include <QStringList>

// The program's log file as written, split at line feeds only (no continuation lines joined).
inline QStringList debugLogFileLines()
{
    QString text = debugLogText();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// Empty when `line` is one whole entry: a time stamp first, and nothing inside it that a reader
// or a viewer takes for a line break or a terminal command (control characters, the Unicode line
// and paragraph separators). Otherwise what is wrong with it.
inline QString entryProblem(const QString& line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000\\] "));
    if (!stamp.match(line).hasMatch())
        return QStringLiteral("no time stamp: ") + line.left(120);
    for (const QChar c : line) {
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            return QStringLiteral("holds U+%1: ").arg(c.unicode(), 4, 16, QLatin1Char('0')) + line.left(120);
    }
    return {};
}
