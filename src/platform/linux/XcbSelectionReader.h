#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>

#include <chrono>

// Reads every format of an X selection (CLIPBOARD, say) from its owner over an X connection of its
// own, so that an owner that is slow or hung holds up only the calling thread, and only until the
// time limit: then, or when the formats add up to more than the size limit, nothing is kept and
// `unsaved` says why. Blocking; call it off the main thread.
namespace XcbSelectionReader {

ClipboardContents read(const QByteArray& selection, std::chrono::milliseconds timeLimit, qsizetype sizeLimit);

}  // namespace XcbSelectionReader
