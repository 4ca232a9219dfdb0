#pragma once

#include <QString>

// Text that came from outside the program (a server's answer, the desktop, a dictation), made fit
// to be placed in a log message: it can neither start a line of its own nor flood the log.
// Backslashes and control characters are escaped (line feed "\n", carriage return "\r", tab "\t",
// every other C0, DEL, C1 and the line and paragraph separators as "\u{1b}"), and what exceeds
// kOutsideTextLimit characters after escaping is cut, with a mark giving the whole text's length.
inline constexpr qsizetype kOutsideTextLimit = 300;
QString outsideText(const QString& text);
