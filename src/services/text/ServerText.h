#pragma once

#include <QString>

// Text from a server (a transcript, a language model's answer, a stored history row) made fit to
// enter the dictation buffer, the history and the paste, where a control character could act on
// the receiving application (an escape sequence or a carriage return in a terminal) or cut the
// text short (a NUL). Tab and line feed stay; CR LF, a lone CR and the line and paragraph
// separators become a line feed; every other C0 control, DEL and C1 control is removed. These are
// the characters the log escapes (log/LogText.h).
QString cleanedServerText(const QString& text);
