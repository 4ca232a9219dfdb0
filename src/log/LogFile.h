#pragma once

#include <QString>

// The program's one diagnostic log: $XDG_STATE_HOME/Murmora/debug.log.
// The path is computed (and its folder created) on first use and kept for the run. The folder and
// the file are the owner's alone (0700, 0600); first use also closes ones an earlier run left open.
const QString& logFilePath();

// Appends "[yyyy-MM-dd HH:mm:ss +0000] " + message + "\n". Safe from any thread; never fails
// loudly (an entry that cannot be written is lost).
void logToFile(const QString& message);
