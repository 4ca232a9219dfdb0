#pragma once

#include <QString>

// The program's one diagnostic log: $XDG_STATE_HOME/Murmora/debug.log.
// The path is computed (and its folder created) on first use and kept for the run.
const QString& logFilePath();

// Appends "[yyyy-MM-dd HH:mm:ss +0000] " + message + "\n". Safe from any thread; never fails
// loudly (an entry that cannot be written is lost).
void logToFile(const QString& message);
