#pragma once

#include "platform/FocusedTextReader.h"
#include "platform/Pasteboard.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <optional>

class AccessibilityTrust;
class KeyEvents;
class ModifierKeyMonitor;
class NotificationCenter;

// Puts text into the focused field of another application: the user's clipboard is saved (every
// format, read off the main thread and given up after a bounded time, which one log line tells),
// the text goes on the clipboard, a synthetic paste shortcut (Ctrl+V here) is sent, from 0.15 s
// later the focused field is read back until it shows the text (for checkWindowMs after the
// shortcut; a busy target takes the text late and shows it later still, so the check goes on
// while the target may yet fetch the text, within fetchWaitLimitMs of the shortcut, and for
// checkWindowMs after it fetched it), and 0.45 s after the check the user's clipboard is put back,
// though not before the target has fetched the text (waiting fetchWaitLimitMs after the
// shortcut, to the full), and not over what another application has put there since.
// Without the permission to drive other applications, when the check finds the text missing, or
// when no application fetched the text, it stays on the clipboard and a notification asks the
// user to paste it; the next paste then keeps the user's clipboard under it as theirs. The field
// is read on a worker thread: a hung target must not hold up the interface.
//
// The shortcut waits (a bounded time) until no modifier key is held: a hot-key or push-to-talk
// key still down would turn Ctrl+V into another chord. The keystrokes of spoken commands go
// through the same wait, in one queue with the pastes, so the focused application receives them
// in the order they were asked for. A paste owns the clipboard until it has been checked and the
// user's clipboard restored: what is queued behind it waits, so that a second paste saves the
// user's clipboard rather than the first paste's text, and a spoken "copy" is not overwritten by
// the restore. Main thread only; every step after pasteText() runs later on the event loop.
class AutoTypeService : public QObject
{
    Q_OBJECT

public:
    struct Platform {
        AccessibilityTrust& trust;
        Pasteboard& pasteboard;
        KeyEvents& keyEvents;
        ModifierKeyMonitor& modifierKeys;
        FocusedTextReader& focusedText;
        NotificationCenter& notifications;
    };

    static constexpr int checkDelayMs = 150;
    static constexpr int checkPollMs = 50;
    static constexpr int checkWindowMs = 1000;
    static constexpr int restoreDelayMs = 450;
    static constexpr int fetchWaitLimitMs = 3000;
    static constexpr int modifierPollMs = 10;
    static constexpr int modifierWaitLimitMs = 1500;
    static constexpr int verifiedCharacters = 80;

    explicit AutoTypeService(QObject* parent = nullptr);
    explicit AutoTypeService(const Platform& platform, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(AutoTypeService)

    // Returns at once; the paste, the check and the restore follow on the event loop.
    void pasteText(const QString& text);

    // Sends a key-down and key-up of the virtual key code with exactly these modifier flags once
    // no modifier key is physically held (waiting at most modifierWaitLimitMs), after every paste
    // and keystroke asked for before it. `onDone` learns whether the keystroke could be posted.
    void sendKeystroke(int keyCode, quint64 modifierFlags, std::function<void(bool posted)> onDone = {});

    // While the push-to-talk key is down, queued output waits for the modifier keys without the
    // time limit: the key stays down for as long as the user speaks, and a keystroke sent under
    // it would reach the application as another chord (Ctrl+Alt+C for Ctrl+C). The limit applies
    // again, counted afresh, once the key is up.
    void setPushToTalkHeld(bool held);

    // The focused field's text and caret, read on a worker thread; none when untrusted, nothing
    // is focused or the focused element holds no text.
    QFuture<std::optional<FocusedText>> focusedTextSnapshot();
    void showManualPasteNotification();

private:
    // A paste or a keystroke waiting for its turn.
    struct Output {
        std::optional<QString> pasteText;  // set for a paste
        int keyCode = 0;
        quint64 modifierFlags = 0;
        std::function<void(bool)> onDone;
    };

    // The paste in flight, from its shortcut until the restore or the manual-paste fallback.
    struct Paste {
        QString text;
        ClipboardContents saved;       // the user's clipboard
        QElapsedTimer sinceShortcut;
        QDeadlineTimer fetchDeadline;  // fetchWaitLimitMs after the shortcut
        bool fetched = false;          // the target has taken the text from the clipboard
        QElapsedTimer sinceFetch;
        bool restoreDue = false;       // the restore waits only for the fetch
    };

    void enqueue(Output output);
    void sendWhenModifiersUp();
    void runPaste(const QString& text);
    void offerAndSendShortcut(ClipboardContents saved);
    void readFocusedField();
    void check(const std::optional<FocusedText>& snapshot);
    bool mayStillShowTheText() const;
    void restoreWhenFetched();
    void restore();
    void failUnfetchedPaste();
    void failPaste();
    void textFetched(quint64 serial);
    void leaveForManualPaste(const QString& text);
    void askForManualPaste();
    void finishPaste();

    Platform m_platform;
    std::deque<Output> m_queue;
    QElapsedTimer m_headWaiting;  // since the head of the queue began to wait for the modifiers
    bool m_pollScheduled = false;
    std::optional<Paste> m_paste;
    quint64 m_pasteSerial = 0;  // tells a late fetch of an earlier paste's text from the current one
    // The user's clipboard under the text that a failed paste left for a manual paste.
    std::optional<ClipboardContents> m_clipboardUnderLeftText;
    // Reads of the focused field run here, not on the shared pool, which other services' slow
    // requests may fill; destroying the service waits for a read in flight (bounded).
    QThreadPool m_fieldReader;
    QFutureWatcher<std::optional<FocusedText>> m_fieldRead;
    bool m_pushToTalkHeld = false;
};
