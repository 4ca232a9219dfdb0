#pragma once

#include <QString>

// The user's key file of NAME=value lines: ~/.config/murmora/.env, or the older
// ~/.config/tessaly/.env when the first does not exist.
namespace KeyFile {

// The file that is consulted: chosen by existence alone, so a first file that lacks a key
// hides the second.
QString path();

// The value of the first line that, trimmed of white space, begins with keyName + "="; the rest
// of that trimmed line is returned unchanged. Every line-break character ends a line.
QString lookUp(const QString& text, const QString& keyName);

// lookUp() over the chosen file; a missing or unreadable file, or one that is not valid UTF-8,
// gives the empty key.
QString readKey(const QString& keyName);

}  // namespace KeyFile
