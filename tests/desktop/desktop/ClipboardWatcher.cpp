// The desktop's clipboard history, as Klipper or Parcellite keep one: told by XFixes of every new
// owner of the CLIPBOARD, it reads the clipboard's TARGETS and, when text is offered, its
// UTF8_STRING (taking a large one in pieces, INCR, as owners send it), at once. An owner that
// does not answer within 5 s is given up on, as Qt's clipboard (Klipper's) gives up. Each read goes
// to the log file as one line; "watching" comes first, once it listens.
//   murmora_clipboard_watcher LOG_FILE
//   read <CLOCK_MONOTONIC ms> targets:<n> text:<the text, newlines as \n>   (or "no text")
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr auto answerLimit = std::chrono::seconds(5);

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

class Watcher
{
public:
    Watcher(xcb_connection_t* connection, std::FILE* log)
        : m_connection(connection)
        , m_log(log)
    {
    }

    bool start()
    {
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return false;
        m_xfixesEvent = xfixes->first_event;
        Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr),
            &std::free);
        if (!version)
            return false;
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_utf8 = atom("UTF8_STRING");
        m_incr = atom("INCR");
        m_targetsProperty = atom("MURMORA_WATCHED_TARGETS");
        m_textProperty = atom("MURMORA_WATCHED_TEXT");
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_xfixes_select_selection_input(m_connection, m_window, m_clipboard,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        xcb_flush(m_connection);
        std::fputs("watching\n", m_log);
        std::fflush(m_log);
        return true;
    }

    void run()
    {
        pollfd display{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (!xcb_connection_has_error(m_connection)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                Reply<xcb_generic_event_t> owned(event, &std::free);
                handle(*event);
            }
            xcb_flush(m_connection);
            int timeoutMs = -1;
            if (m_reading) {
                const auto left = m_readStarted + answerLimit - std::chrono::steady_clock::now();
                timeoutMs = int(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
            }
            if (poll(&display, 1, timeoutMs) == 0 && m_reading) {
                m_incremental = false;
                finish(false);
                xcb_flush(m_connection);
            }
        }
    }

private:
    void handle(const xcb_generic_event_t& event)
    {
        const uint8_t type = event.response_type & 0x7f;
        if (type == m_xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY)
            ownerChanged(reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event));
        else if (type == XCB_SELECTION_NOTIFY)
            converted(reinterpret_cast<const xcb_selection_notify_event_t&>(event));
        else if (type == XCB_PROPERTY_NOTIFY)
            propertyChanged(reinterpret_cast<const xcb_property_notify_event_t&>(event));
    }

    xcb_atom_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    // One read at a time; an owner that comes meanwhile is read once this read ends.
    void ownerChanged(const xcb_xfixes_selection_notify_event_t& notice)
    {
        if (notice.owner == XCB_NONE)
            return;
        m_newestOwnerTime = notice.selection_timestamp;
        if (m_reading) {
            m_readAgain = true;
            return;
        }
        readTargets();
    }

    void readTargets()
    {
        m_reading = true;
        m_readStarted = std::chrono::steady_clock::now();
        m_requestTime = m_newestOwnerTime;
        m_readAgain = false;
        m_offered = 0;
        m_text.clear();
        xcb_convert_selection(m_connection, m_window, m_clipboard, m_targets, m_targetsProperty, m_requestTime);
    }

    void converted(const xcb_selection_notify_event_t& notice)
    {
        // An answer to a read given up on comes with that read's time.
        if (!m_reading || notice.time != m_requestTime)
            return;
        if (notice.target == m_targets) {
            bool text = false;
            if (notice.property != XCB_NONE) {
                Reply<xcb_get_property_reply_t> reply = property(m_targetsProperty);
                if (reply && reply->format == 32) {
                    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
                    m_offered = xcb_get_property_value_length(reply.get()) / 4;
                    for (int i = 0; i < m_offered; ++i)
                        text = text || atoms[i] == m_utf8;
                }
            }
            if (text)
                xcb_convert_selection(m_connection, m_window, m_clipboard, m_utf8, m_textProperty, m_requestTime);
            else
                finish(false);
            return;
        }
        if (notice.target != m_utf8)
            return;
        if (notice.property == XCB_NONE) {
            finish(false);
            return;
        }
        Reply<xcb_get_property_reply_t> reply = property(m_textProperty);
        if (reply && reply->type == m_incr) {
            m_incremental = true;  // the owner sends the pieces as the property is deleted
            return;
        }
        if (reply)
            m_text.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          size_t(xcb_get_property_value_length(reply.get())));
        finish(reply != nullptr);
    }

    void propertyChanged(const xcb_property_notify_event_t& notice)
    {
        if (!m_incremental || notice.atom != m_textProperty || notice.state != XCB_PROPERTY_NEW_VALUE)
            return;
        Reply<xcb_get_property_reply_t> reply = property(m_textProperty);
        if (!reply || xcb_get_property_value_length(reply.get()) == 0) {
            m_incremental = false;
            finish(reply != nullptr);
            return;
        }
        m_text.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      size_t(xcb_get_property_value_length(reply.get())));
    }

    // Read and deleted, as the owner of an INCR transfer waits for.
    Reply<xcb_get_property_reply_t> property(xcb_atom_t name)
    {
        return Reply<xcb_get_property_reply_t>(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 1, m_window, name, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                    1 << 24),
                                   nullptr),
            &std::free);
    }

    void finish(bool gotText)
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::string shown;
        for (char c : m_text)
            shown += c == '\n' ? std::string("\\n") : std::string(1, c);
        std::fprintf(m_log, "read %lld targets:%d %s%s\n", static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                     m_offered, gotText ? "text:" : "no text", gotText ? shown.c_str() : "");
        std::fflush(m_log);
        m_reading = false;
        if (m_readAgain)
            readTargets();
    }

    xcb_connection_t* m_connection;
    std::FILE* m_log;
    uint8_t m_xfixesEvent = 0;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_utf8 = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_targetsProperty = XCB_NONE;
    xcb_atom_t m_textProperty = XCB_NONE;
    xcb_timestamp_t m_newestOwnerTime = XCB_CURRENT_TIME;
    xcb_timestamp_t m_requestTime = XCB_CURRENT_TIME;
    std::chrono::steady_clock::time_point m_readStarted;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_incremental = false;
    int m_offered = 0;
    std::string m_text;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* log = std::fopen(argv[1], "a");
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!log || xcb_connection_has_error(connection))
        return 1;
    Watcher watcher(connection, log);
    if (!watcher.start())
        return 1;
    watcher.run();
    return 0;
}
