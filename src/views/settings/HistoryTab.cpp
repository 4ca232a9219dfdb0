#include "views/settings/HistoryTab.h"

#include "models/AppState.h"
#include "services/text/UnicodeText.h"
#include "views/common/ScrollingColumn.h"
#include "views/common/ViewStyle.h"
#include "views/settings/HistoryTabRow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <optional>

namespace {

constexpr int kElapsedRefreshMs = 1000;

}  // namespace

QList<TranscriptionEntry> HistoryTab::filteredHistory(const QList<TranscriptionEntry>& history,
                                                      const QString& searchText)
{
    if (searchText.isEmpty())
        return history;
    const QString needle = unicodeLowercased(searchText);
    QList<TranscriptionEntry> kept;
    for (const TranscriptionEntry& entry : history) {
        if (unicodeLowercased(entry.cleanedText).contains(needle)
            || unicodeLowercased(entry.originalText).contains(needle))
            kept << entry;
    }
    return kept;
}

HistoryTab::HistoryTab(AppState& appState, Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_pasteboard(pasteboard)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);  // its own: the column's spacing of 0 would join the count to "Clear All"
    header->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 12,
                               style()->pixelMetric(QStyle::PM_LayoutRightMargin), 8);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search history..."));
    m_search->setAccessibleName(QStringLiteral("Search history"));
    ViewStyle::setPlaceholderColor(*m_search);
    // QLineEdit would otherwise take all the width the flexible space should get.
    m_search->setMinimumWidth(220);
    m_search->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_search, &QLineEdit::textChanged, this, &HistoryTab::rebuild);
    header->addWidget(m_search);
    header->addStretch(1);

    m_count = new QLabel(this);
    m_count->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
    ViewStyle::setTextColor(*m_count, ViewStyle::secondaryColor());
    header->addWidget(m_count);

    m_clearAll = new QPushButton(QStringLiteral("Clear All"), this);
    m_clearAll->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
    ViewStyle::setTextColor(*m_clearAll, ViewStyle::red());
    connect(m_clearAll, &QPushButton::clicked, this, [this] { m_appState.clearHistory(); });
    header->addWidget(m_clearAll);
    column->addLayout(header);

    m_body = new QStackedWidget(this);
    m_message = new QLabel(m_body);
    m_message->setAlignment(Qt::AlignCenter);
    ViewStyle::setTextColor(*m_message, ViewStyle::secondaryColor());
    m_body->addWidget(m_message);

    auto* scroll = new QScrollArea(m_body);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from row to row, which scrolls to the focused one; the list is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    keepFocusInView(*scroll);
    m_list = new QWidget(scroll);
    m_list->setBackgroundRole(QPalette::Base);
    m_list->setAutoFillBackground(true);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(0);
    scroll->setWidget(m_list);
    m_body->addWidget(scroll);
    column->addWidget(m_body, 1);

    m_clock.setInterval(kElapsedRefreshMs);
    connect(&m_clock, &QTimer::timeout, this, &HistoryTab::updateElapsed);
    connect(&m_appState, &AppState::transcriptionHistoryChanged, this, &HistoryTab::rebuild);
    rebuild();
}

void HistoryTab::rebuild()
{
    const QList<TranscriptionEntry>& history = m_appState.transcriptionHistory();
    m_count->setText(QString::number(history.size()) + QStringLiteral(" entries"));
    m_clearAll->setEnabled(!history.isEmpty());

    // Replacing the rows would take an open row menu with its row: the rows stay until it
    // closes.
    for (const HistoryTabRow* row : std::as_const(m_rows)) {
        if (row->isMenuOpen()) {
            m_rebuildPending = true;
            return;
        }
    }
    m_rebuildPending = false;

    // The keyboard focus stays with its entry across the refresh, also while the window is not
    // active (a dictation into another program).
    std::optional<QUuid> focusedEntry;
    for (const HistoryTabRow* row : std::as_const(m_rows))
        if (row == window()->focusWidget())
            focusedEntry = row->entry().id;
    m_rows.clear();
    // Deferred: the row whose menu just closed asks for this refresh from its own handler.
    while (QLayoutItem* item = m_listColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    const QList<TranscriptionEntry> shown = filteredHistory(history, m_search->text());
    if (shown.isEmpty()) {
        m_message->setText(history.isEmpty() ? QStringLiteral("No transcriptions yet.") : QStringLiteral("No matches."));
        m_body->setCurrentWidget(m_message);
        return;
    }
    for (const TranscriptionEntry& entry : shown) {
        if (!m_rows.isEmpty()) {
            auto* separator = new QFrame(m_list);
            separator->setFrameShape(QFrame::HLine);
            separator->setFrameShadow(QFrame::Sunken);
            m_listColumn->addWidget(separator);
        }
        auto* row = new HistoryTabRow(entry, m_pasteboard, m_list);
        connect(row, &HistoryTabRow::menuClosed, this, [this] {
            if (m_rebuildPending)
                rebuild();
        });
        m_rows << row;
        m_listColumn->addWidget(row);
        if (focusedEntry == entry.id) {
            // A new child is shown only once the layout runs, and a hidden widget takes no focus.
            row->show();
            row->setFocus(Qt::OtherFocusReason);
        }
    }
    m_listColumn->addStretch(1);
    m_body->setCurrentIndex(1);
}

void HistoryTab::updateElapsed()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (HistoryTabRow* row : m_rows)
        row->updateElapsed(now);
}

void HistoryTab::showEvent(QShowEvent* event)
{
    updateElapsed();
    m_clock.start();
    QWidget::showEvent(event);
}

void HistoryTab::hideEvent(QHideEvent* event)
{
    m_clock.stop();
    QWidget::hideEvent(event);
}
