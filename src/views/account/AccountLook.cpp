#include "views/account/AccountLook.h"

#include "views/common/SymbolIcons.h"
#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace AccountLook {

QFont font(TextStyle style, QFont::Weight weight)
{
    QFont result;
    switch (style) {
    case TextStyle::Title2: result = ViewStyle::font(ViewStyle::TextStyle::title2); break;
    case TextStyle::Title3:
        // Between body and title 2.
        result = ViewStyle::font(ViewStyle::TextStyle::body);
        result.setPointSizeF(result.pointSizeF() + 2);
        break;
    case TextStyle::Headline: result = ViewStyle::font(ViewStyle::TextStyle::headline); break;
    case TextStyle::Body: result = ViewStyle::font(ViewStyle::TextStyle::body); break;
    case TextStyle::Callout: result = ViewStyle::font(ViewStyle::TextStyle::callout); break;
    case TextStyle::Caption: result = ViewStyle::font(ViewStyle::TextStyle::caption); break;
    }
    if (weight != QFont::Normal)
        result.setWeight(weight);
    return result;
}

QColor secondaryColor()
{
    return ViewStyle::secondaryColor();
}

void setTextColor(QWidget* widget, const QColor& color)
{
    ViewStyle::setTextColor(*widget, color);
}

QPixmap symbol(const QString& symbolName, int size, const QColor& color)
{
    return SymbolIcons::pixmap(symbolName, size, color, qApp->devicePixelRatio());
}

}  // namespace AccountLook

CardFrame::CardFrame(qreal radius, QWidget* parent) : QFrame(parent), m_radius(radius) {}

void CardFrame::setBorderColor(const QColor& color)
{
    m_border = color;
    update();
}

void CardFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = ViewStyle::cardFill(palette());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, m_radius, m_radius);
    painter.fillPath(path, fill);
    if (m_border.isValid()) {
        painter.setPen(QPen(m_border, 1));
        painter.drawPath(path);
    }
}

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
}

QSize Spinner::sizeHint() const
{
    return {m_size, m_size};
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = std::max(1.5, m_size / 8.0);
    QColor color = AccountLook::secondaryColor();
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void Spinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    m_angle = (m_angle + 30) % 360;
    update();
}

void Spinner::showEvent(QShowEvent*)
{
    if (!m_timer)
        m_timer = startTimer(80);
}

void Spinner::hideEvent(QHideEvent*)
{
    if (m_timer)
        killTimer(m_timer);
    m_timer = 0;
}
