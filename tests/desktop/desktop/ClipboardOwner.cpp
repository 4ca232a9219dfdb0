// Another application that has copied something: it owns the CLIPBOARD selection and serves
// exactly the targets it is given, each with the bytes of a file, as a file manager or an image
// editor does, with no toolkit adding targets of its own. A format larger than one request
// may carry goes in pieces (INCR), as such applications send it. Prints "ready" once it owns the
// selection, then serves until it is killed (or stopped, to play a hung application).
//   murmora_clipboard_owner TARGET FILE [TARGET FILE ...]
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : XCB_NONE;
}

}  // namespace

int main(int argc, char** argv)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    struct Format {
        xcb_atom_t target;
        std::string bytes;
    };
    std::vector<Format> formats;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::ifstream file(argv[i + 1], std::ios::binary);
        formats.push_back({atom(connection, argv[i]), std::string(std::istreambuf_iterator<char>(file), {})});
    }
    const xcb_atom_t clipboard = atom(connection, "CLIPBOARD");
    const xcb_atom_t targets = atom(connection, "TARGETS");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr), &std::free);
    if (!owner || owner->owner != window)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    const xcb_atom_t incr = atom(connection, "INCR");
    const std::size_t piece = std::min<std::size_t>(1024 * 1024, xcb_get_maximum_request_length(connection) * 4 - 1024);
    // Transfers in pieces under way, by requestor and property: the format and how much is sent.
    struct Sending {
        const Format* format;
        std::size_t sent;
    };
    std::map<std::pair<xcb_window_t, xcb_atom_t>, Sending> sending;

    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            // The requestor deleted the last piece: the next one, or an empty one to end.
            const auto& notice = *reinterpret_cast<xcb_property_notify_event_t*>(event);
            const auto transfer = sending.find({notice.window, notice.atom});
            if (notice.state != XCB_PROPERTY_DELETE || transfer == sending.end())
                continue;
            Sending& next = transfer->second;
            const std::size_t length = std::min(piece, next.format->bytes.size() - next.sent);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, notice.window, notice.atom, next.format->target, 8,
                                uint32_t(length), next.format->bytes.data() + next.sent);
            next.sent += length;
            if (length == 0) {
                const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                xcb_change_window_attributes(connection, notice.window, XCB_CW_EVENT_MASK, &none);
                sending.erase(transfer);
            }
            xcb_flush(connection);
            continue;
        }
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            continue;
        const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
        xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        if (request.target == targets) {
            std::vector<xcb_atom_t> offered{targets};
            for (const Format& format : formats)
                offered.push_back(format.target);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(offered.size()), offered.data());
        } else {
            const Format* asked = nullptr;
            for (const Format& format : formats) {
                if (format.target == request.target)
                    asked = &format;
            }
            if (asked && asked->bytes.size() > piece) {
                // Announced with its size; each deletion of the property by the requestor asks
                // for the next piece.
                const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(connection, request.requestor, XCB_CW_EVENT_MASK, &events);
                const uint32_t size = uint32_t(asked->bytes.size());
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, incr, 32, 1, &size);
                sending[{request.requestor, property}] = Sending{asked, 0};
            } else if (asked) {
                xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                    uint32_t(asked->bytes.size()), asked->bytes.data());
            } else {
                property = XCB_NONE;
            }
        }
        xcb_selection_notify_event_t notice{};
        notice.response_type = XCB_SELECTION_NOTIFY;
        notice.requestor = request.requestor;
        notice.selection = request.selection;
        notice.target = request.target;
        notice.property = property;
        notice.time = request.time;
        xcb_send_event(connection, false, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notice));
        xcb_flush(connection);
    }
    return 0;
}
