#include "services/desktop/AutoTypeService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/AccessibilityTrust.h"
#include "platform/FullDelay.h"
#include "platform/KeyEvents.h"
#include "platform/KeyModifiers.h"
#include "platform/ModifierKeyMonitor.h"
#include "platform/NotificationCenter.h"
#include "platform/Pasteboard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>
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
    m_fieldReader.setMaxThreadCount(1);
    connect(&m_fieldRead, &QFutureWatcherBase::finished, this, [this] { check(m_fieldRead.result()); });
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
    if (m_queue.size() == 1 && !m_paste) {
        m_headWaiting.start();
        sendWhenModifiersUp();
    }
}

void AutoTypeService::sendWhenModifiersUp()
{
    while (!m_queue.empty() && !m_paste) {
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
    m_paste = Paste();
    m_paste->text = text;
    const quint64 serial = ++m_pasteSerial;
    // The text of a paste that failed, still there for the user to paste, is not the user's
    // clipboard: the one it covers is.
    std::optional<ClipboardContents> covered = std::exchange(m_clipboardUnderLeftText, std::nullopt);
    if (covered && m_platform.pasteboard.holdsOfferedString()) {
        offerAndSendShortcut(std::move(*covered));
        return;
    }
    m_platform.pasteboard.saveContents().then(this, [this, serial](ClipboardContents saved) {
        if (m_paste && m_pasteSerial == serial)
            offerAndSendShortcut(std::move(saved));
    });
}

void AutoTypeService::offerAndSendShortcut(ClipboardContents saved)
{
    if (!saved.unsaved.isEmpty())
        logToFile(QStringLiteral("pasteText: clipboard not saved — ") + saved.unsaved);
    m_paste->saved = std::move(saved);
    m_platform.pasteboard.offerString(m_paste->text, [self = QPointer(this), serial = m_pasteSerial] {
        if (self)
            self->textFetched(serial);
    });
    m_platform.keyEvents.postKeystroke(vKeyCode, ModifierFlag::command);
    m_paste->sinceShortcut.start();
    m_paste->fetchDeadline = QDeadlineTimer(fetchWaitLimitMs, Qt::PreciseTimer);
    QTimer::singleShot(checkDelayMs, this, &AutoTypeService::readFocusedField);
}

void AutoTypeService::readFocusedField()
{
    m_fieldRead.setFuture(focusedTextSnapshot());
}

void AutoTypeService::check(const std::optional<FocusedText>& snapshot)
{
    if (!snapshot) {
        logToFile(QStringLiteral("pasteText: unverifiable"));
        QTimer::singleShot(restoreDelayMs, this, &AutoTypeService::restoreWhenFetched);
        return;
    }
    QString value = snapshot->value;
    if (const std::optional<qsizetype> caret = snapshot->caretPosition;
        caret && *caret >= 0 && *caret <= value.size() && isCharacterBoundary(value, *caret))
        value.truncate(*caret);
    const QString expected = lastCharacters(m_paste->text, verifiedCharacters);
    // Compared in one normalization form: a field may store "é" decomposed.
    if (!expected.isEmpty()
        && value.normalized(QString::NormalizationForm_C).endsWith(expected.normalized(QString::NormalizationForm_C))) {
        logToFile(QStringLiteral("pasteText: verified"));
        QTimer::singleShot(restoreDelayMs, this, &AutoTypeService::restoreWhenFetched);
        return;
    }
    if (!expected.isEmpty() && mayStillShowTheText()) {
        QTimer::singleShot(checkPollMs, this, &AutoTypeService::readFocusedField);
        return;
    }
    if (!expected.isEmpty() && !m_paste->fetched)
        failUnfetchedPaste();
    else
        failPaste();
}

// A busy target takes the text late, and shows it later still: the check goes on while the target
// may yet take the text, and for a check's window after it took it.
bool AutoTypeService::mayStillShowTheText() const
{
    if (m_paste->sinceShortcut.elapsed() < checkWindowMs)
        return true;
    if (!m_paste->fetched)
        return !m_paste->fetchDeadline.hasExpired();
    return m_paste->sinceFetch.elapsed() < checkWindowMs;
}

// Until the target has taken the text, putting the user's clipboard back would hand it the
// user's text instead. A target that never asks (the focus on a button, say) is waited for a
// bounded time; then the text has gone nowhere, whatever the check saw.
void AutoTypeService::restoreWhenFetched()
{
    if (m_paste->fetched) {
        restore();
        return;
    }
    if (m_paste->fetchDeadline.hasExpired()) {
        failUnfetchedPaste();
        return;
    }
    m_paste->restoreDue = true;
    runAtDeadline(this, m_paste->fetchDeadline, [this, serial = m_pasteSerial] {
        if (m_paste && m_pasteSerial == serial)
            failUnfetchedPaste();
    });
}

void AutoTypeService::failUnfetchedPaste()
{
    logToFile(QStringLiteral("pasteText: the text was not fetched within %1 ms").arg(fetchWaitLimitMs));
    failPaste();
}

void AutoTypeService::failPaste()
{
    // Left as offered while nobody has replaced it: a target that asks only now still gets it.
    if (m_platform.pasteboard.holdsOfferedString())
        askForManualPaste();
    else
        leaveForManualPaste(m_paste->text);
    m_clipboardUnderLeftText = std::move(m_paste->saved);
    finishPaste();
}

void AutoTypeService::textFetched(quint64 serial)
{
    if (!m_paste || serial != m_pasteSerial)
        return;
    m_paste->fetched = true;
    m_paste->sinceFetch.start();
    if (m_paste->restoreDue)
        restore();
}

void AutoTypeService::restore()
{
    // Whatever another application has put on the clipboard since the paste is the user's newer
    // clipboard: it is not overwritten with the older one.
    if (m_platform.pasteboard.holdsOfferedString()) {
        m_platform.pasteboard.restoreContents(m_paste->saved);
        logToFile(QStringLiteral("pasteText — clipboard restored"));
    } else {
        logToFile(QStringLiteral("pasteText — clipboard not restored, another application has set it since"));
    }
    finishPaste();
}

void AutoTypeService::finishPaste()
{
    m_paste.reset();
    if (!m_queue.empty()) {
        m_headWaiting.start();
        sendWhenModifiersUp();
    }
}

void AutoTypeService::leaveForManualPaste(const QString& text)
{
    // Offered, so that the next paste can tell it is still there.
    m_platform.pasteboard.offerString(text, {});
    askForManualPaste();
}

void AutoTypeService::askForManualPaste()
{
    logToFile(QStringLiteral("pasteText: FAILED (clipboard left for manual paste)"));
    showManualPasteNotification();
}

QFuture<std::optional<FocusedText>> AutoTypeService::focusedTextSnapshot()
{
    if (!m_platform.trust.isProcessTrusted())
        return QtFuture::makeReadyFuture(std::optional<FocusedText>());
    FocusedTextReader& reader = m_platform.focusedText;
    return QtConcurrent::run(&m_fieldReader, [&reader] { return reader.focusedText(); });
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
