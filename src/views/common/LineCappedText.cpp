#include "views/common/LineCappedText.h"

#include "views/common/AccessibleWidgets.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {

// Width::fixed: until the widget has a width of its own, text is laid out as if it were this wide.
constexpr int kFixedWidth = 400;
// Width::fitsText: the widest a text asks to be, and the fewest characters it keeps room for.
constexpr int kMaxTextWidth = 480;
constexpr int kMinTextChars = 8;

}  // namespace

LineCappedText::LineCappedText(const QString& text, int maxLines, Width width, QWidget* parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(maxLines, 1)), m_width(width)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Drawn by hand, the text is read out only when told.
    AccessibleWidgets::markText(*this, text);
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
    const int width =
        m_width == Width::fixed ? kFixedWidth : std::min(fontMetrics().horizontalAdvance(m_text), kMaxTextWidth);
    return {width, heightForWidth(width)};
}

QSize LineCappedText::minimumSizeHint() const
{
    const int width = m_width == Width::fixed ? 0 : fontMetrics().averageCharWidth() * kMinTextChars;
    return {width, fontMetrics().lineSpacing()};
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
