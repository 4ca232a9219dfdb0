#pragma once

#include "platform/FocusedTextReader.h"

#include <glib.h>

#include <mutex>

// The focused text field through AT-SPI (libatspi). AT-SPI has no "focused object" query, so the
// reader walks the applications on the accessibility bus (active windows first) for the object
// in the focused state, skipping the program's own process: it could not answer its own calls
// while it waits for them. The walk is bounded in nodes and each call in time.
//
// libatspi is not thread-safe and, left alone, lets the default GLib main context (Qt's event
// loop on the main thread) dispatch its bus traffic. The reader gives it a main context of its
// own, which only a reading thread iterates, and lets one read run at a time.
class AtspiFocusedTextReader final : public FocusedTextReader
{
public:
    std::optional<FocusedText> focusedText() override;

private:
    std::mutex m_mutex;
    // Set once AT-SPI is initialized; libatspi holds on to it for the life of the process.
    GMainContext* m_context = nullptr;
};
