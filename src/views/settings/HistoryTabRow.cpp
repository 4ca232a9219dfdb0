#include "views/settings/HistoryTabRow.h"

#include "platform/Pasteboard.h"
#include "views/common/AccessibleWidgets.h"
#include "views/common/LineCappedText.h"
#include "views/common/ViewStyle.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

QString inUnits(qint64 count, const char* unit)
{
    QString text = QString::number(count) + QLatin1Char(' ') + QLatin1String(unit);
    if (count != 1)
        text += QLatin1Char('s');
    return text + QStringLiteral(" ago");
}

}  // namespace

QString elapsedSince(const QDateTime& then, const QDateTime& now)
{
    const qint64 seconds = then.secsTo(now);
    if (seconds < 1)
        return QStringLiteral("now");
    if (seconds < 60)
        return inUnits(seconds, "second");
    if (seconds < 3600)
        return inUnits(seconds / 60, "minute");
    if (seconds < 86400)
        return inUnits(seconds / 3600, "hour");
    const qint64 days = seconds / 86400;
    if (days < 30)
        return inUnits(days, "day");
    if (days < 365)
        return inUnits(days / 30, "month");
    return inUnits(days / 365, "year");
}

HistoryTabRow::HistoryTabRow(const TranscriptionEntry& entry, Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_pasteboard(pasteboard)
{
    AccessibleWidgets::markListItem(*this);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);

    column->addWidget(new LineCappedText(entry.cleanedText, 3, LineCappedText::Width::fixed, this));

    const bool edited = entry.originalText != entry.cleanedText;
    if (edited) {
        auto* raw = new LineCappedText(QStringLiteral("Raw: ") + entry.originalText, 2, LineCappedText::Width::fixed, this);
        raw->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
        ViewStyle::setTextColor(*raw, ViewStyle::secondaryColor());
        column->addWidget(raw);
    }

    m_elapsed = new QLabel(this);
    m_elapsed->setTextFormat(Qt::PlainText);
    m_elapsed->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2));
    ViewStyle::setTextColor(*m_elapsed, ViewStyle::tertiaryColor());
    column->addWidget(m_elapsed);
    updateElapsed(QDateTime::currentDateTimeUtc());

    auto* copyOutput = new QAction(QStringLiteral("Copy"), this);
    connect(copyOutput, &QAction::triggered, this, [this] { copy(m_entry.cleanedText); });
    addAction(copyOutput);
    if (edited) {
        auto* copyOriginal = new QAction(QStringLiteral("Copy Original"), this);
        connect(copyOriginal, &QAction::triggered, this, [this] { copy(m_entry.originalText); });
        addAction(copyOriginal);
    }
    setFocusPolicy(Qt::StrongFocus);
}

QString HistoryTabRow::elapsedText() const
{
    return m_elapsed->text();
}

void HistoryTabRow::updateElapsed(const QDateTime& now)
{
    const QString text = elapsedSince(m_entry.timestamp, now);
    if (m_elapsed->text() == text)
        return;
    m_elapsed->setText(text);
    // A screen reader names the row by what it shows: the output and its time.
    setAccessibleName(m_entry.cleanedText + QStringLiteral(", ") + text);
}

HistoryTabRow::~HistoryTabRow()
{
    // An open menu goes with its row; the list, which may be going too, hears nothing of it.
    if (m_menu)
        m_menu->disconnect(this);
}

void HistoryTabRow::contextMenuEvent(QContextMenuEvent* event)
{
    // A popup, not exec(): under a nested event loop of the menu's, the window's deferred delete
    // on close would free this row while it still runs.
    m_menu = new QMenu(this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->addActions(actions());
    // Closing comes before the chosen item acts; the list's deferred rebuild keeps the row
    // until then.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        m_menuOpen = false;
        Q_EMIT menuClosed();
    });
    m_menuOpen = true;
    m_menu->popup(event->globalPos());
    // Opened from the keyboard, the first item is ready for Enter.
    if (event->reason() == QContextMenuEvent::Keyboard)
        m_menu->setActiveAction(actions().constFirst());
}

void HistoryTabRow::keyPressEvent(QKeyEvent* event)
{
    // The Menu key comes as a context menu event of its own; Shift+F10 stands in for it.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        const QPoint at = rect().center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, mapToGlobal(at));
        contextMenuEvent(&menuEvent);
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistoryTabRow::paintEvent(QPaintEvent*)
{
    if (!hasFocus())
        return;
    QPainter painter(this);
    ViewStyle::drawFocusFrame(painter, *this);
}

void HistoryTabRow::copy(const QString& text)
{
    m_pasteboard.clearContents();
    m_pasteboard.setString(text);
}
