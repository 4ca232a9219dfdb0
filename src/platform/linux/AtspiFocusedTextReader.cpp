#include "platform/linux/AtspiFocusedTextReader.h"

#include <atspi/atspi.h>

#include <dbus/dbus.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int callTimeoutMs = 800;
// A connection normally takes milliseconds; a read does not wait for one that hangs.
constexpr auto connectWait = std::chrono::milliseconds(500);
constexpr int maxVisitedNodes = 4000;
constexpr int maxDepth = 64;

template <typename T>
struct GObjectRef {
    T* object = nullptr;
    explicit GObjectRef(T* o) : object(o) {}
    GObjectRef(GObjectRef&& other) noexcept : object(other.object) { other.object = nullptr; }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    GObjectRef& operator=(GObjectRef&&) = delete;
    ~GObjectRef()
    {
        if (object)
            g_object_unref(object);
    }
};
using Accessible = GObjectRef<AtspiAccessible>;

void clear(GError*& error)
{
    if (error) {
        g_error_free(error);
        error = nullptr;
    }
}

bool hasState(AtspiAccessible* object, AtspiStateType state)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    if (!states)
        return false;
    const bool result = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return result;
}

std::vector<Accessible> children(AtspiAccessible* object)
{
    std::vector<Accessible> result;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(object, &error);
    clear(error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        clear(error);
        if (child)
            result.emplace_back(child);
    }
    return result;
}

class FocusSearch
{
public:
    // The focused descendant of object (or object itself), with a reference for the caller.
    AtspiAccessible* find(AtspiAccessible* object, int depth)
    {
        if (++m_visited > maxVisitedNodes || depth > maxDepth)
            return nullptr;
        if (hasState(object, ATSPI_STATE_FOCUSED))
            return static_cast<AtspiAccessible*>(g_object_ref(object));
        // Large lists and tables manage their own items; the focus is never inside them as a
        // child object worth reading.
        if (hasState(object, ATSPI_STATE_MANAGES_DESCENDANTS))
            return nullptr;
        for (const Accessible& child : children(object)) {
            if (AtspiAccessible* found = find(child.object, depth + 1))
                return found;
        }
        return nullptr;
    }

private:
    int m_visited = 0;
};

AtspiAccessible* findFocused()
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop)
        return nullptr;
    Accessible desktopRef(desktop);
    const pid_t ownPid = getpid();
    std::vector<Accessible> activeWindows;
    std::vector<Accessible> otherWindows;
    for (Accessible& app : children(desktop)) {
        GError* error = nullptr;
        const guint pid = atspi_accessible_get_process_id(app.object, &error);
        const bool failed = error != nullptr;
        clear(error);
        if (failed || pid_t(pid) == ownPid)
            continue;
        for (Accessible& window : children(app.object)) {
            if (hasState(window.object, ATSPI_STATE_ACTIVE))
                activeWindows.push_back(std::move(window));
            else
                otherWindows.push_back(std::move(window));
        }
    }
    FocusSearch search;
    for (const auto* windows : {&activeWindows, &otherWindows}) {
        for (const Accessible& window : *windows) {
            if (AtspiAccessible* found = search.find(window.object, 0))
                return found;
        }
    }
    return nullptr;
}

// AT-SPI offsets count characters (code points); the program counts UTF-16 code units.
qsizetype utf16Offset(const QString& text, gint characters)
{
    qsizetype index = 0;
    gint i = 0;
    for (; i < characters && index < text.size(); ++i)
        index += (text.at(index).isHighSurrogate() && index + 1 < text.size()) ? 2 : 1;
    // An offset past the end stays past the end, for the caller's range test.
    return index + (characters - i);
}

std::optional<FocusedText> readFocusedText()
{
    AtspiAccessible* focusedObject = findFocused();
    if (!focusedObject)
        return std::nullopt;
    Accessible focused(focusedObject);
    AtspiText* textInterface = atspi_accessible_get_text_iface(focused.object);
    if (!textInterface)
        return std::nullopt;
    GObjectRef<AtspiText> text(textInterface);

    GError* error = nullptr;
    const gint count = atspi_text_get_character_count(text.object, &error);
    if (error) {
        clear(error);
        return std::nullopt;
    }
    gchar* raw = atspi_text_get_text(text.object, 0, count, &error);
    if (error || !raw) {
        clear(error);
        g_free(raw);
        return std::nullopt;
    }
    FocusedText result;
    result.value = QString::fromUtf8(raw);
    g_free(raw);

    gint caret = -1;
    if (atspi_text_get_n_selections(text.object, &error) > 0 && !error) {
        AtspiRange* range = atspi_text_get_selection(text.object, 0, &error);
        if (range && !error)
            caret = std::min(range->start_offset, range->end_offset);
        g_free(range);
    }
    clear(error);
    if (caret < 0) {
        caret = atspi_text_get_caret_offset(text.object, &error);
        if (error)
            caret = -1;
        clear(error);
    }
    if (caret >= 0)
        result.caretPosition = utf16Offset(result.value, caret);
    return result;
}

}  // namespace


std::optional<FocusedText> AtspiFocusedTextReader::focusedText()
{
    if (!awaitConnection())
        return std::nullopt;
    std::lock_guard guard(m_atspiMutex);
    // What arrived since the last read: the registry's notes on new and departed applications,
    // and libdbus's own note that the bus has gone.
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    std::optional<FocusedText> text;
    if (dbus_connection_get_is_connected(m_bus))
        text = readFocusedText();
    // Checked again: a read's calls are what find a bus that has gone since.
    if (!dbus_connection_get_is_connected(m_bus)) {
        std::lock_guard state(m_stateMutex);
        settle(Connection::lost);
        return std::nullopt;
    }
    return text;
}

void AtspiFocusedTextReader::prepare(DiagnosticSink diagnostics)
{
    std::lock_guard state(m_stateMutex);
    m_diagnostics = std::move(diagnostics);
    if (m_connection == Connection::none)
        startConnecting();
}

bool AtspiFocusedTextReader::awaitConnection()
{
    std::unique_lock state(m_stateMutex);
    if (m_connection == Connection::none || m_connection == Connection::unavailable)
        startConnecting();
    m_connectionSettled.wait_for(state, connectWait, [this] { return m_connection != Connection::connecting; });
    return m_connection == Connection::connected;
}

void AtspiFocusedTextReader::startConnecting()
{
    m_connection = Connection::connecting;
    std::thread([this] { connect(); }).detach();
}

void AtspiFocusedTextReader::connect()
{
    bool connected = false;
    {
        std::lock_guard guard(m_atspiMutex);
        connected = initialize();
    }
    std::lock_guard state(m_stateMutex);
    settle(connected ? Connection::connected : Connection::unavailable);
}

bool AtspiFocusedTextReader::initialize()
{
    // Anything but 0 (2: no accessibility bus) leaves libatspi without a connection, and any
    // further call into it would end the program. Undone, so that a later try starts afresh.
    if (atspi_init() != 0) {
        atspi_exit();
        return false;
    }
    atspi_set_timeout(callTimeoutMs, callTimeoutMs);
    m_context = g_main_context_new();
    atspi_set_main_context(m_context);
    // The connection atspi_init() has just made: a connected one is handed out as it is.
    m_bus = atspi_get_a11y_bus();
    // The registry's list of applications, asked for now rather than by the first read.
    if (AtspiAccessible* desktop = atspi_get_desktop(0))
        g_object_unref(desktop);
    return true;
}

void AtspiFocusedTextReader::settle(Connection connection)
{
    m_connection = connection;
    m_connectionSettled.notify_all();
    if (connection == Connection::connected || m_reported || !m_diagnostics)
        return;
    m_reported = true;
    m_diagnostics(connection == Connection::lost
                      ? QStringLiteral("Accessibility bus lost — pastes are not checked for the rest of the run")
                      : QStringLiteral("Accessibility bus unavailable — pastes are not checked"));
}

namespace {

AtspiFocusedTextReader& systemReader()
{
    // Never destroyed: its connecting thread may still run when the program ends.
    static auto* const reader = new AtspiFocusedTextReader;
    return *reader;
}

}  // namespace

FocusedTextReader& FocusedTextReader::system()
{
    return systemReader();
}

void FocusedTextReader::prepareSystem(DiagnosticSink diagnostics)
{
    systemReader().prepare(std::move(diagnostics));
}
