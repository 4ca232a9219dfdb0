#pragma once

#include "platform/FocusedTextReader.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class AccessibilityTrust;
class KeyEvents;
class ModifierKeyMonitor;
class NotificationCenter;
class Pasteboard;

// Puts text into the focused field of another application: the text goes on the clipboard, a
// synthetic paste shortcut (Ctrl+V here) is sent, 0.15 s later the focused field is read back to
// check that the text arrived, and 0.45 s after the check the user's previous plain-text
// clipboard is put back. Without the permission to drive other applications, or when the check
// finds the text missing, the text stays on the clipboard and a notification asks the user to
// paste it.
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
    static constexpr int restoreDelayMs = 450;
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

    // The focused field's text and caret, or none when untrusted, nothing is focused or the
    // focused element holds no text.
    std::optional<FocusedText> focusedTextSnapshot() const;
    void showManualPasteNotification();

private:
    // A paste or a keystroke waiting for its turn.
    struct Output {
        std::optional<QString> pasteText;  // set for a paste
        int keyCode = 0;
        quint64 modifierFlags = 0;
        std::function<void(bool)> onDone;
    };

    void enqueue(Output output);
    void sendWhenModifiersUp();
    void runPaste(const QString& text);
    void check(const QString& text, const std::optional<QString>& saved);
    void leaveForManualPaste(const QString& text);
    void finishPaste();

    Platform m_platform;
    std::deque<Output> m_queue;
    QElapsedTimer m_headWaiting;  // since the head of the queue began to wait for the modifiers
    bool m_pollScheduled = false;
    bool m_pasteInFlight = false;  // from the paste shortcut until the restore or the manual-paste fallback
    bool m_pushToTalkHeld = false;
};
