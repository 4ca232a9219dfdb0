#pragma once

#include "platform/FocusedTextReader.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>

struct DBusConnection;

// The focused text field through AT-SPI (libatspi). AT-SPI has no "focused object" query, so the
// reader walks the applications on the accessibility bus (active windows first) for the object
// in the focused state, skipping the program's own process: it could not answer its own calls
// while it waits for them. The walk is bounded in nodes and each call in time.
//
// libatspi is not thread-safe and, left alone, lets the default GLib main context (Qt's event
// loop on the main thread) dispatch its bus traffic. The reader gives it a main context of its
// own, which only a reading thread iterates, and lets one read run at a time.
//
// The connection to the bus is made on a thread of its own: finding the bus asks the X server
// and the session bus, and a bus that hangs holds the connecting thread for libdbus's time-out.
// A read waits for a connection in progress only a short while. Without a bus every read is
// none and the next read tries again, so a bus that comes up later is used; a bus that goes away
// stays gone for the run, as libatspi keeps what it knew of the old one. The reader outlives its
// connecting thread: the system reader is never destroyed.
class AtspiFocusedTextReader final : public FocusedTextReader
{
public:
    std::optional<FocusedText> focusedText() override;

    // Where a missing or lost bus is reported (once per run), and a connection started now.
    void prepare(DiagnosticSink diagnostics);

private:
    enum class Connection { none, connecting, connected, unavailable, lost };

    bool awaitConnection();
    void startConnecting();
    void connect();
    bool initialize();
    void settle(Connection connection);

    std::mutex m_stateMutex;
    std::condition_variable m_connectionSettled;
    Connection m_connection = Connection::none;
    bool m_reported = false;
    DiagnosticSink m_diagnostics;

    // One libatspi user at a time.
    std::mutex m_atspiMutex;
    // Set once connected; libatspi holds on to both for the life of the process.
    GMainContext* m_context = nullptr;
    DBusConnection* m_bus = nullptr;
};
