#include "views/menu/MenuBarView.h"

#include "models/AppState.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Pasteboard.h"
#include "platform/SystemSettings.h"
#include "services/cleanup/LLMProvider.h"
#include "services/desktop/HotkeyService.h"
#include "services/update/UpdateService.h"
#include "views/common/ModelLoad.h"
#include "views/common/ViewStyle.h"
#include "views/settings/SettingsWindowManager.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QLabel>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTextLayout>
#include <QWidgetAction>

namespace {

constexpr int lastOutputLines = 3;
constexpr int recentEntries = 5;

// The label that shows `text` as written, a tab as a blank. Drawn by Qt, every "&" is doubled so
// that none marks an access key. Handed to the panel over D-Bus (the menu then has a platform
// menu), Qt turns the first "&" into the panel's access-key mark "_" and passes the rest on as it
// stands: there every "_" is doubled instead, and only the first "&", so that one stays visible
// behind the mark Qt puts in (the panel then offers "&" as the item's access key).
QString itemText(QMenu& menu, QString text)
{
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    if (!menu.platformMenu())
        return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('_'), QStringLiteral("__"));
    if (const qsizetype ampersand = text.indexOf(QLatin1Char('&')); ampersand >= 0)
        text.insert(ampersand, QLatin1Char('&'));
    return text;
}

// Where the style starts the text of a plain item, so that the text lines stand in line with it.
int textIndent(QMenu& menu)
{
    return menu.style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &menu) + 28;
}

// A line the menu shows as text: disabled, so it is neither clickable nor reached by the arrow
// keys. Drawn by Qt, it is a label in the menu's text colour (or `color`), where a disabled item
// would take the style's faint disabled colour; handed to the panel, it is a disabled item that
// the panel draws.
QAction* addText(QMenu& menu, const QString& text, const QFont& font = QFont(), const QColor& color = QColor())
{
    if (menu.platformMenu()) {
        QAction* action = menu.addAction(itemText(menu, text));
        action->setFont(font.resolveMask() ? font : menu.font());
        action->setEnabled(false);
        return action;
    }
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font.resolveMask() ? font : menu.font());
    const QColor ink = color.isValid() ? color : menu.palette().color(QPalette::Active, QPalette::WindowText);
    QPalette palette = menu.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::WindowText, ink);
    label->setPalette(palette);
    label->setContentsMargins(textIndent(menu), 3, 8, 3);
    auto* action = new QWidgetAction(&menu);
    action->setDefaultWidget(label);
    action->setText(itemText(menu, text));
    action->setEnabled(false);
    menu.addAction(action);
    return action;
}

// The text broken into lines of at most `width` pixels, at most `maxLines` of them; the last
// shown line ends in an ellipsis when text was left over.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QStringList lines;
    const QFontMetrics metrics(font);
    // Breaks at the start or the end would show as blank lines only.
    for (const QString& paragraph : text.trimmed().split(QLatin1Char('\n'))) {
        // The blank line between paragraphs ("\n\n") is one line of its own.
        if (paragraph.trimmed().isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    if (lines.size() > maxLines) {
        const QString last = lines[maxLines - 1] + QStringLiteral(" ") + lines[maxLines];
        QString shown = metrics.elidedText(last, Qt::ElideRight, width);
        // Short lines may fit together; the ellipsis still says text was left out.
        if (shown == last)
            shown = lines[maxLines - 1] + QStringLiteral(" …");
        lines = lines.mid(0, maxLines);
        lines.last() = shown.trimmed();
    }
    return lines;
}

// The item's key works while the menu is open: Qt fires an item's own shortcut only while a window
// that holds the menu is active, and a tray menu sits in none. The menu closes first, as after a click.
void keepShortcutWhileOpen(QMenu& menu, QAction& item)
{
    auto* shortcut = new QShortcut(item.shortcut(), &menu);
    QObject::connect(shortcut, &QShortcut::activated, &item, [&menu, &item] {
        menu.close();
        item.trigger();
    });
}

QString oneLine(const QString& text, const QFont& font, int width)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return QFontMetrics(font).elidedText(flat, Qt::ElideRight, width);
}

}  // namespace

MenuBarView::MenuBarView(AppState& appState, UpdateService& updates, AccessibilityTrust& accessibility,
                         Pasteboard& pasteboard, SystemSettings& systemSettings, OpenSettings openSettings,
                         QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_updates(updates)
    , m_accessibility(accessibility)
    , m_pasteboard(pasteboard)
    , m_systemSettings(systemSettings)
    , m_openSettings(std::move(openSettings))
{
}

MenuBarView& MenuBarView::shared()
{
    static MenuBarView* const instance =
        new MenuBarView(sharedAppState(), UpdateService::shared(), AccessibilityTrust::system(), Pasteboard::general(),
                        SystemSettings::system(), [] { SettingsWindowManager::shared().open(); });
    return *instance;
}

void MenuBarView::populate(QMenu& menu)
{
    // Submenus are children of the menu, not its actions: clear() alone would keep them.
    for (QMenu* submenu : menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    // A key bound twice fires neither: the last opening's keys go now.
    qDeleteAll(menu.findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly));
    menu.clear();
    // The update notice stands under two separators in a row.
    menu.setSeparatorsCollapsible(false);
    AppState& app = m_appState;

    // 1. Status line
    addText(menu, app.statusText());

    // 2. Accessibility warning
    if (app.autoTypeEnabled() && !m_accessibility.isProcessTrusted()) {
        addText(menu, QStringLiteral("⚠️ Auto-type is OFF — no XTest keyboard control"));
        connect(menu.addAction(QStringLiteral("Open Privacy Settings")), &QAction::triggered, this,
                [this] {
                    // X11 shows no trust prompt; the trust is tested again and the settings opened.
                    m_accessibility.isProcessTrusted();
                    m_systemSettings.open(SystemSettings::Page::privacy);
                });
        menu.addSeparator();
    }

    // 3. Microphone warning
    if (app.micPermissionLost()) {
        connect(menu.addAction(QStringLiteral("⚠️ Grant Microphone Access — Open Settings")), &QAction::triggered,
                this, [this] { m_systemSettings.open(SystemSettings::Page::sound); });
        menu.addSeparator();
    }

    // 4. Model-load retry
    if (app.modelLoadFailed() && !app.useCloudTranscription()) {
        connect(menu.addAction(QStringLiteral("⟳ Retry Model Download")), &QAction::triggered, this,
                [this] { startModelLoad(m_appState); });
        menu.addSeparator();
    }

    // 5. Last output, at most three lines
    if (!app.lastTranscription().isEmpty()) {
        for (const QString& line : wrappedLines(app.lastTranscription(), menu.font(), recentRowWidth, lastOutputLines))
            addText(menu, line);
    }

    // 6.
    menu.addSeparator();

    // 7. Record item
    {
        // A combination another program owns is not offered: its presses never reach us.
        HotkeyService* hotkeys = app.hotkeyService();
        QString text = app.isRecording() ? QStringLiteral("Stop Recording") : QStringLiteral("Start Recording");
        if (!hotkeys)
            text += QStringLiteral(" (Super + D)");
        else if (!hotkeys->isHotkeyRefused())
            text += QStringLiteral(" (") + hotkeys->displayString() + QStringLiteral(")");
        QAction* record = menu.addAction(text);
        record->setEnabled(app.isModelLoaded());
        connect(record, &QAction::triggered, this, [this] {
            if (m_appState.isRecording())
                m_appState.stopRecording();
            else if (!m_appState.isFinalizingSession())
                m_appState.startRecording();
        });
    }

    // 8.
    menu.addSeparator();

    // 9. Model choice: every choice stores the size and loads it, also the current one.
    {
        QMenu* models = menu.addMenu(QStringLiteral("Model"));
        auto* group = new QActionGroup(models);
        const WhisperModelSize selected = app.selectedModel();
        for (WhisperModelSize size : allWhisperModelSizes) {
            QAction* entry = models->addAction(displayName(size));
            entry->setCheckable(true);
            entry->setChecked(size == selected);
            group->addAction(entry);
            connect(entry, &QAction::triggered, this, [this, size] {
                m_appState.setSelectedModel(size);
                startModelLoad(m_appState);
            });
        }
    }

    // 10. Six switches
    const auto addSwitch = [&](const QString& label, bool on, std::function<void(bool)> set) {
        QAction* item = menu.addAction(label);
        item->setCheckable(true);
        item->setChecked(on);
        connect(item, &QAction::triggered, this, [set = std::move(set)](bool checked) { set(checked); });
    };
    addSwitch(QStringLiteral("Cloud Transcription"), app.useCloudTranscription(),
              [this](bool on) { m_appState.setUseCloudTranscription(on); });
    addSwitch(QStringLiteral("Devanagari Hindi (शुद्ध हिंदी)"), app.hindiMode(),
              [this](bool on) { m_appState.setHindiMode(on); });
    addSwitch(QStringLiteral("Auto-type"), app.autoTypeEnabled(), [this](bool on) { m_appState.setAutoTypeEnabled(on); });
    addSwitch(QStringLiteral("LLM Cleanup"), app.llmCleanupEnabled(),
              [this](bool on) { m_appState.setLlmCleanupEnabled(on); });
    addSwitch(QStringLiteral("Smart Punctuation"), app.smartPunctuationEnabled(),
              [this](bool on) { m_appState.setSmartPunctuationEnabled(on); });
    addSwitch(QStringLiteral("Scratch That"), app.scratchThatEnabled(),
              [this](bool on) { m_appState.setScratchThatEnabled(on); });

    // 11. API-key hint
    if (app.llmCleanupEnabled() && !app.hasAnyLLMKey()) {
        connect(menu.addAction(QStringLiteral("Set API Key (") + displayName(app.selectedLLMProvider()) +
                               QStringLiteral(")...")),
                &QAction::triggered, this, [this] { m_openSettings(); });
    }

    // 12.
    menu.addSeparator();

    // 13. Recent dictations
    const QList<TranscriptionEntry>& history = app.transcriptionHistory();
    if (!history.isEmpty()) {
        addText(menu, QStringLiteral("Recent"), ViewStyle::font(ViewStyle::TextStyle::caption),
                ViewStyle::secondaryColor());
        for (qsizetype i = 0; i < qMin<qsizetype>(history.size(), recentEntries); ++i) {
            const QString text = history[i].cleanedText;
            QAction* row = menu.addAction(itemText(menu, oneLine(text, menu.font(), recentRowWidth)));
            connect(row, &QAction::triggered, this, [this, text] {
                m_pasteboard.clearContents();
                m_pasteboard.setString(text);
            });
        }
        if (history.size() > recentEntries) {
            connect(menu.addAction(QStringLiteral("View All History...")), &QAction::triggered, this,
                    [this] { m_openSettings(); });
        }
        menu.addSeparator();
    }

    // 14. Update notice
    if (m_updates.updateAvailable()) {
        menu.addSeparator();
        connect(menu.addAction(itemText(menu, QStringLiteral("Update Available: v") + m_updates.latestVersion())),
                &QAction::triggered, this, [this] {
                    QMetaObject::invokeMethod(&m_updates, [this] { m_updates.showUpdateAlert(); }, Qt::QueuedConnection);
                });
    }

    // 15, 16.
    QAction* settings = menu.addAction(QStringLiteral("Settings..."));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings, &QAction::triggered, this, [this] { m_openSettings(); });
    keepShortcutWhileOpen(menu, *settings);
    QAction* quit = menu.addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    keepShortcutWhileOpen(menu, *quit);
}
