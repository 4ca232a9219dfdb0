#pragma once

#include <xcb/xcb.h>

#include <QByteArray>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

// The desktop's clipboard manager, as little of it as a quitting program needs: it owns the
// CLIPBOARD_MANAGER selection and, asked to SAVE_TARGETS, takes the clipboard's text from the
// program and from then on owns CLIPBOARD itself, serving that text to whoever pastes. Runs on a
// thread of its own over its own X connection; `running()` tells whether it holds the selection.
class ClipboardManager
{
public:
    ClipboardManager()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_manager = atom("CLIPBOARD_MANAGER");
        m_clipboard = atom("CLIPBOARD");
        m_saveTargets = atom("SAVE_TARGETS");
        m_targets = atom("TARGETS");
        m_utf8 = atom("UTF8_STRING");
        m_saved = atom("MURMORA_TEST_SAVED");
        m_stop = atom("MURMORA_TEST_STOP");
        xcb_set_selection_owner(m_connection, m_window, m_manager, XCB_CURRENT_TIME);
        if (!owns(m_manager))
            return;
        m_thread = std::thread([this] { run(); });
    }

    ~ClipboardManager()
    {
        if (m_thread.joinable()) {
            xcb_client_message_event_t stop{};
            stop.response_type = XCB_CLIENT_MESSAGE;
            stop.format = 32;
            stop.window = m_window;
            stop.type = m_stop;
            xcb_send_event(m_connection, false, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&stop));
            xcb_flush(m_connection);
            m_thread.join();
        }
        xcb_disconnect(m_connection);
    }

    ClipboardManager(const ClipboardManager&) = delete;
    ClipboardManager& operator=(const ClipboardManager&) = delete;

    bool running() const { return m_thread.joinable(); }

    // How many programs have handed their clipboard over so far.
    int saves() const
    {
        std::lock_guard guard(m_mutex);
        return m_saves;
    }

private:
    struct SaveRequest
    {
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
    };

    xcb_atom_t atom(const char* name)
    {
        const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_connection, cookie, nullptr), &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    bool owns(xcb_atom_t selection)
    {
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr),
            &std::free);
        return reply && reply->owner == m_window;
    }

    void run()
    {
        while (xcb_generic_event_t* event = xcb_wait_for_event(m_connection)) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
            switch (event->response_type & 0x7f) {
            case XCB_SELECTION_REQUEST:
                answer(*reinterpret_cast<xcb_selection_request_event_t*>(event));
                break;
            case XCB_SELECTION_NOTIFY:
                take(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
                break;
            case XCB_CLIENT_MESSAGE:
                if (reinterpret_cast<xcb_client_message_event_t*>(event)->type == m_stop)
                    return;
                break;
            default:
                break;
            }
            xcb_flush(m_connection);
        }
    }

    void answer(const xcb_selection_request_event_t& request)
    {
        if (request.selection == m_manager && request.target == m_saveTargets) {
            // The program waits for the reply while it serves the conversion asked for here.
            m_pending = SaveRequest{request.requestor, request.property, request.time};
            xcb_convert_selection(m_connection, m_window, m_clipboard, m_utf8, m_saved, XCB_CURRENT_TIME);
            return;
        }
        xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        if (request.selection == m_clipboard && request.target == m_targets) {
            const xcb_atom_t offered[] = {m_targets, m_utf8};
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32, 2,
                                offered);
        } else if (request.selection == m_clipboard && request.target == m_utf8) {
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request.requestor, property, m_utf8, 8,
                                uint32_t(m_text.size()), m_text.constData());
        } else {
            property = XCB_NONE;
        }
        notify(request.requestor, request.selection, request.target, property, request.time);
    }

    void take(const xcb_selection_notify_event_t& notice)
    {
        if (notice.selection != m_clipboard || m_pending.requestor == XCB_NONE)
            return;
        if (notice.property != XCB_NONE) {
            const xcb_get_property_cookie_t cookie =
                xcb_get_property(m_connection, 1, m_window, notice.property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20);
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(m_connection, cookie, nullptr), &std::free);
            if (reply && reply->type == m_utf8) {
                m_text = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                    xcb_get_property_value_length(reply.get()));
                xcb_set_selection_owner(m_connection, m_window, m_clipboard, XCB_CURRENT_TIME);
                std::lock_guard guard(m_mutex);
                ++m_saves;
            }
        }
        notify(m_pending.requestor, m_manager, m_saveTargets, m_pending.property, m_pending.time);
        m_pending = {};
    }

    void notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
                xcb_timestamp_t time)
    {
        xcb_selection_notify_event_t notice{};
        notice.response_type = XCB_SELECTION_NOTIFY;
        notice.requestor = requestor;
        notice.selection = selection;
        notice.target = target;
        notice.property = property;
        notice.time = time;
        xcb_send_event(m_connection, false, requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notice));
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_manager = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_saveTargets = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_utf8 = XCB_NONE;
    xcb_atom_t m_saved = XCB_NONE;
    xcb_atom_t m_stop = XCB_NONE;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    int m_saves = 0;
    // Touched only on the manager's thread once it runs.
    SaveRequest m_pending;
    QByteArray m_text;
};
