#pragma once

#include <QString>

// The user's key file of NAME=value lines: ~/.config/murmora/.env, or the older
// ~/.config/tessaly/.env when the first does not exist.
namespace KeyFile {

// The file that is consulted: chosen by existence alone, so a first file that lacks a key
// hides the second. A first file that is a symbolic link leading nowhere does not exist; that is
// logged once a run, naming the link and why.
QString path();

// The value of the first line that, trimmed of white space, begins with keyName + "="; the rest
// of that trimmed line is returned unchanged, but for one matching pair of double or single
// quotes around all of it, which is taken off. Every line-break character ends a line.
QString lookUp(const QString& text, const QString& keyName);

// lookUp() over the chosen file; a missing or unreadable file gives the empty key. Only a regular
// file (a symbolic link to one included) of at most 64 KB is read; one that is there but not read
// is logged once a run. A line that is not valid UTF-8 is skipped, logged once a run by its
// number, and the other lines are used. A file of the user's own that others could read is made
// the owner's alone (0600), with one line in the log naming the file; another user's, and one
// behind a symbolic link, is left as it is, said once a run.
QString readKey(const QString& keyName);

// Makes the chosen file the owner's alone, as readKey() does, without looking a key up: for the
// start of a run, when the keychain may hold every key and the file is then never read.
void closeToOthers();

}  // namespace KeyFile
