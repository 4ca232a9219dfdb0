#include "views/settings/HistoryTabRow.h"

#include "platform/Pasteboard.h"
#include "views/common/ViewStyle.h"

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Until the widget has a width of its own, text is laid out as if it were this wide.
constexpr int kDefaultWidth = 400;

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

LineCappedText::LineCappedText(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(maxLines, 1))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList LineCappedText::linesForWidth(int width) const
{
    width = std::max(width, 1);
    QString text = m_text;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<std::pair<int, int>> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    QStringList lines;
    const qsizetype shown = std::min<qsizetype>(spans.size(), m_maxLines);
    for (qsizetype i = 0; i < shown; ++i) {
        QString line = text.mid(spans[i].first, spans[i].second);
        while (line.endsWith(QChar::LineSeparator))
            line.chop(1);
        lines << line;
    }
    if (spans.size() > m_maxLines) {
        QString rest = text.mid(spans[m_maxLines - 1].first);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        lines.last() = fontMetrics().elidedText(rest, Qt::ElideRight, width);
    }
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

int LineCappedText::heightForWidth(int width) const
{
    return int(linesForWidth(width).size()) * fontMetrics().lineSpacing();
}

QSize LineCappedText::sizeHint() const
{
    return {kDefaultWidth, heightForWidth(kDefaultWidth)};
}

QSize LineCappedText::minimumSizeHint() const
{
    return {0, fontMetrics().lineSpacing()};
}

void LineCappedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics = fontMetrics();
    int top = 0;
    for (const QString& line : linesForWidth(width())) {
        painter.drawText(QRect(0, top, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += metrics.lineSpacing();
    }
}

HistoryTabRow::HistoryTabRow(const TranscriptionEntry& entry, Pasteboard& pasteboard, QWidget* parent)
    : QWidget(parent), m_entry(entry), m_pasteboard(pasteboard)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);

    column->addWidget(new LineCappedText(entry.cleanedText, 3, this));

    const bool edited = entry.originalText != entry.cleanedText;
    if (edited) {
        auto* raw = new LineCappedText(QStringLiteral("Raw: ") + entry.originalText, 2, this);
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
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

QString HistoryTabRow::elapsedText() const
{
    return m_elapsed->text();
}

void HistoryTabRow::updateElapsed(const QDateTime& now)
{
    const QString text = elapsedSince(m_entry.timestamp, now);
    if (m_elapsed->text() != text)
        m_elapsed->setText(text);
}

void HistoryTabRow::copy(const QString& text)
{
    m_pasteboard.clearContents();
    m_pasteboard.setString(text);
}
