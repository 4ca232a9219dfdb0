#pragma once

#include <QString>

// A byte count as people read a limit: "1 MiB", "64 KiB", or the bytes when no binary unit
// divides it evenly.
QString byteSizeText(qint64 bytes);
