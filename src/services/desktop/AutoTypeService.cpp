#include "services/desktop/AutoTypeService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/AccessibilityTrust.h"
#include "platform/KeyEvents.h"
#include "platform/KeyModifiers.h"
#include "platform/ModifierKeyMonitor.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QUuid>

namespace {

constexpr int vKeyCode = 9;

// The last `count` user-perceived characters of text.
QString lastCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    qsizetype start = text.size();
    for (int i = 0; i < count; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            break;
        start = previous;
    }
    return text.mid(start);
}

bool isCharacterBoundary(const QString& text, qsizetype position)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

}  // namespace

AutoTypeService::AutoTypeService(QObject* parent)
    : AutoTypeService(Platform{AccessibilityTrust::system(), Pasteboard::general(), KeyEvents::system(),
                               ModifierKeyMonitor::system(), FocusedTextReader::system(),
                               NotificationCenter::current()},
                      parent)
{
}

AutoTypeService::AutoTypeService(const Platform& platform, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
{
}

void AutoTypeService::pasteText(const QString& text)
{
    if (!m_platform.trust.isProcessTrusted()) {
        leaveForManualPaste(text);
        return;
    }
    logToFile(QStringLiteral("pasteText (Cmd+V): \"") + outsideText(text) + QStringLiteral("\""));
    enqueue(Output{text, vKeyCode, ModifierFlag::command, {}});
}

void AutoTypeService::sendKeystroke(int keyCode, quint64 modifierFlags, std::function<void(bool)> onDone)
{
    enqueue(Output{std::nullopt, keyCode, modifierFlags, std::move(onDone)});
}

void AutoTypeService::setPushToTalkHeld(bool held)
{
    if (m_pushToTalkHeld == held)
        return;
    m_pushToTalkHeld = held;
    if (!held) {
        m_headWaiting.start();
        sendWhenModifiersUp();
    }
}

void AutoTypeService::enqueue(Output output)
{
    m_queue.push_back(std::move(output));
    if (m_queue.size() == 1 && !m_pasteInFlight) {
        m_headWaiting.start();
        sendWhenModifiersUp();
    }
}

void AutoTypeService::sendWhenModifiersUp()
{
    while (!m_queue.empty() && !m_pasteInFlight) {
        if (m_platform.modifierKeys.currentModifierFlags() != 0) {
            // Measured on the clock, not in polls: a busy event loop polls less often.
            if (m_pushToTalkHeld || m_headWaiting.elapsed() < modifierWaitLimitMs) {
                if (!m_pollScheduled) {
                    m_pollScheduled = true;
                    QTimer::singleShot(modifierPollMs, this, [this] {
                        m_pollScheduled = false;
                        sendWhenModifiersUp();
                    });
                }
                return;
            }
            logToFile(m_queue.front().pasteText
                          ? QStringLiteral("pasteText: modifier keys still held — pasting anyway")
                          : QStringLiteral("Keystroke: modifier keys still held — sending anyway"));
        }
        Output output = std::move(m_queue.front());
        m_queue.pop_front();
        m_headWaiting.start();
        if (output.pasteText) {
            runPaste(*output.pasteText);
        } else {
            const bool posted = m_platform.keyEvents.postKeystroke(output.keyCode, output.modifierFlags);
            if (output.onDone)
                output.onDone(posted);
        }
    }
}

void AutoTypeService::runPaste(const QString& text)
{
    m_pasteInFlight = true;
    const std::optional<QString> saved = m_platform.pasteboard.string();
    m_platform.pasteboard.clearContents();
    m_platform.pasteboard.setString(text);
    m_platform.keyEvents.postKeystroke(vKeyCode, ModifierFlag::command);
    QTimer::singleShot(checkDelayMs, this, [this, text, saved] { check(text, saved); });
}

void AutoTypeService::check(const QString& text, const std::optional<QString>& saved)
{
    const std::optional<FocusedText> snapshot = focusedTextSnapshot();
    if (snapshot) {
        QString value = snapshot->value;
        if (const std::optional<qsizetype> caret = snapshot->caretPosition;
            caret && *caret >= 0 && *caret <= value.size() && isCharacterBoundary(value, *caret))
            value.truncate(*caret);
        const QString expected = lastCharacters(text, verifiedCharacters);
        // Compared in one normalization form: a field may store "é" decomposed.
        if (expected.isEmpty()
            || !value.normalized(QString::NormalizationForm_C)
                    .endsWith(expected.normalized(QString::NormalizationForm_C))) {
            leaveForManualPaste(text);
            finishPaste();
            return;
        }
        logToFile(QStringLiteral("pasteText: verified"));
    } else {
        logToFile(QStringLiteral("pasteText: unverifiable"));
    }
    QTimer::singleShot(restoreDelayMs, this, [this, saved] {
        m_platform.pasteboard.clearContents();
        if (saved)
            m_platform.pasteboard.setString(*saved);
        logToFile(QStringLiteral("pasteText — clipboard restored"));
        finishPaste();
    });
}

void AutoTypeService::finishPaste()
{
    m_pasteInFlight = false;
    if (!m_queue.empty()) {
        m_headWaiting.start();
        sendWhenModifiersUp();
    }
}

void AutoTypeService::leaveForManualPaste(const QString& text)
{
    m_platform.pasteboard.clearContents();
    m_platform.pasteboard.setString(text);
    logToFile(QStringLiteral("pasteText: FAILED (clipboard left for manual paste)"));
    showManualPasteNotification();
}

std::optional<FocusedText> AutoTypeService::focusedTextSnapshot() const
{
    if (!m_platform.trust.isProcessTrusted())
        return std::nullopt;
    return m_platform.focusedText.focusedText();
}

void AutoTypeService::showManualPasteNotification()
{
    // The program's identity on the desktop; only an unnamed program has none.
    if (QCoreApplication::applicationName().isEmpty()) {
        logToFile(QStringLiteral("pasteText: notification skipped — unbundled debug executable"));
        return;
    }
    m_platform.notifications.postWhenAuthorized(
        QStringLiteral("paste-failed-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        QStringLiteral("Murmora"), QStringLiteral("Your text is copied — paste with Ctrl+V"));
}
