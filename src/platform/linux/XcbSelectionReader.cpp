#include "platform/linux/XcbSelectionReader.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace XcbSelectionReader {

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Targets that describe the selection or act on it rather than hold its contents.
constexpr const char* metaTargets[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS",
                                       "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"};

struct Transfer {
    enum class Outcome { received, refused, timedOut, tooLarge };
    Outcome outcome = Outcome::refused;
    QByteArray bytes;
    xcb_atom_t type = XCB_NONE;
    int format = 0;
};

// A transfer that ended without contents.
Transfer ended(Transfer::Outcome outcome)
{
    Transfer transfer;
    transfer.outcome = outcome;
    return transfer;
}

class SelectionRead
{
public:
    SelectionRead(Clock::time_point deadline, qsizetype sizeLimit)
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_deadline(deadline)
        , m_sizeLimit(sizeLimit)
    {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        // Property changes announce each piece of an incremental transfer.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_property = atom("MURMORA_SELECTION");
        m_incr = atom("INCR");
    }
    ~SelectionRead() { xcb_disconnect(m_connection); }
    SelectionRead(const SelectionRead&) = delete;
    SelectionRead& operator=(const SelectionRead&) = delete;

    bool connected() const { return m_window != XCB_NONE; }

    xcb_atom_t atom(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    QByteArray atomName(xcb_atom_t atom)
    {
        Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr), &std::free);
        if (!reply)
            return {};
        return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
    }

    bool hasOwner(xcb_atom_t selection)
    {
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr),
            &std::free);
        return reply && reply->owner != XCB_NONE;
    }

    // Asks the owner to convert the selection to `target` and takes what it gives, piece by piece
    // when it sends it incrementally. `budget` is what the size limit still allows.
    Transfer convert(xcb_atom_t selection, xcb_atom_t target, qsizetype budget)
    {
        xcb_convert_selection(m_connection, m_window, selection, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        Reply<xcb_generic_event_t> notice = waitFor([&](const xcb_generic_event_t& event) {
            const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            return (event.response_type & 0x7f) == XCB_SELECTION_NOTIFY && n.requestor == m_window &&
                   n.selection == selection && n.target == target;
        });
        if (!notice)
            return ended(Transfer::Outcome::timedOut);
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(notice.get())->property == XCB_NONE)
            return ended(Transfer::Outcome::refused);
        Transfer transfer = takeProperty();
        if (transfer.outcome != Transfer::Outcome::received || transfer.type != m_incr) {
            if (transfer.bytes.size() > budget)
                transfer.outcome = Transfer::Outcome::tooLarge;
            return transfer;
        }
        // Deleting the INCR property (done by the read) asks for the first piece; a piece of
        // length zero ends the transfer.
        if (transfer.bytes.size() >= 4) {
            quint32 announced = 0;
            std::memcpy(&announced, transfer.bytes.constData(), sizeof announced);
            if (qsizetype(announced) > budget)
                return ended(Transfer::Outcome::tooLarge);
        }
        QByteArray whole;
        for (;;) {
            Reply<xcb_generic_event_t> piece = waitFor([&](const xcb_generic_event_t& event) {
                const auto& n = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                return (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY && n.window == m_window &&
                       n.atom == m_property && n.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!piece)
                return ended(Transfer::Outcome::timedOut);
            Transfer part = takeProperty();
            if (part.outcome != Transfer::Outcome::received)
                return part;
            if (part.bytes.isEmpty())
                return {Transfer::Outcome::received, whole, part.type, part.format};
            whole += part.bytes;
            if (whole.size() > budget)
                return ended(Transfer::Outcome::tooLarge);
        }
    }

private:
    Transfer takeProperty()
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection,
                                   xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                                    uint32_t(m_sizeLimit / 4 + 1)),
                                   nullptr),
            &std::free);
        if (!reply)
            return ended(Transfer::Outcome::refused);
        xcb_flush(m_connection);
        if (reply->bytes_after > 0)
            return ended(Transfer::Outcome::tooLarge);
        return {Transfer::Outcome::received,
                QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get())),
                reply->type, reply->format};
    }

    // The next event that `matches`, or none once the deadline has passed.
    template <typename Matches>
    Reply<xcb_generic_event_t> waitFor(Matches matches)
    {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                Reply<xcb_generic_event_t> owned(event, &std::free);
                if (matches(*event))
                    return owned;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (xcb_connection_has_error(m_connection) || left.count() <= 0)
                return {nullptr, &std::free};
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(left.count()));
        }
    }

    xcb_connection_t* m_connection;
    Clock::time_point m_deadline;
    qsizetype m_sizeLimit;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
};

bool isMetaTarget(const QByteArray& name)
{
    for (const char* meta : metaTargets) {
        if (name == meta)
            return true;
    }
    return false;
}

ClipboardContents unsaved(QString why) { return ClipboardContents{{}, std::move(why)}; }

}  // namespace

ClipboardContents read(const QByteArray& selectionName, std::chrono::milliseconds timeLimit, qsizetype sizeLimit)
{
    const QString timedOut = QStringLiteral("its owner did not answer within %1 ms").arg(timeLimit.count());
    constexpr qsizetype mebibyte = 1024 * 1024;
    const QString tooLarge = sizeLimit % mebibyte == 0
                                 ? QStringLiteral("it holds more than %1 MiB").arg(sizeLimit / mebibyte)
                                 : QStringLiteral("it holds more than %1 bytes").arg(sizeLimit);
    SelectionRead selection(Clock::now() + timeLimit, sizeLimit);
    if (!selection.connected())
        return unsaved(QStringLiteral("no connection to the X display"));
    const xcb_atom_t selectionAtom = selection.atom(selectionName.constData());
    if (!selection.hasOwner(selectionAtom))
        return {};
    const Transfer targets = selection.convert(selectionAtom, selection.atom("TARGETS"), sizeLimit);
    if (targets.outcome == Transfer::Outcome::timedOut)
        return unsaved(timedOut);
    if (targets.outcome != Transfer::Outcome::received || targets.format != 32)
        return {};

    const auto* atoms = reinterpret_cast<const xcb_atom_t*>(targets.bytes.constData());
    std::vector<std::pair<xcb_atom_t, QByteArray>> offered;
    for (qsizetype i = 0; i < targets.bytes.size() / qsizetype(sizeof(xcb_atom_t)); ++i) {
        if (QByteArray name = selection.atomName(atoms[i]); !name.isEmpty() && !isMetaTarget(name))
            offered.emplace_back(atoms[i], std::move(name));
    }
    // Qt serves the plain text under the target names of X (UTF8_STRING, STRING, TEXT) from its
    // "text/plain", made from the UTF-8 when there is any; every other target keeps its own name.
    const auto offers = [&offered](const char* name) {
        return std::any_of(offered.begin(), offered.end(), [name](const auto& target) { return target.second == name; });
    };
    const bool plainTarget = offers("text/plain");
    const bool utf8Target = offers("UTF8_STRING");
    ClipboardContents contents;
    qsizetype total = 0;
    for (const auto& [target, name] : offered) {
        const bool plainText = name == "UTF8_STRING" || name == "STRING" || name == "TEXT";
        if (plainText && (plainTarget || name != (utf8Target ? "UTF8_STRING" : "STRING")))
            continue;
        const Transfer data = selection.convert(selectionAtom, target, sizeLimit - total);
        if (data.outcome == Transfer::Outcome::timedOut)
            return unsaved(timedOut);
        if (data.outcome == Transfer::Outcome::tooLarge)
            return unsaved(tooLarge);
        if (data.outcome == Transfer::Outcome::refused || data.format != 8)
            continue;
        total += data.bytes.size();
        if (!plainText)
            contents.formats.emplace_back(QString::fromLatin1(name), data.bytes);
        else if (name == "UTF8_STRING")
            contents.formats.emplace_back(QStringLiteral("text/plain"), data.bytes);
        else
            contents.formats.emplace_back(QStringLiteral("text/plain"), QString::fromLatin1(data.bytes).toUtf8());
    }
    return contents;
}

}  // namespace XcbSelectionReader
