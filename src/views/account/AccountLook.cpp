#include "views/account/AccountLook.h"

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace AccountLook {

QFont font(TextStyle style, QFont::Weight weight)
{
    // macOS point sizes of the text styles, against its 13-point body.
    qreal points = 13;
    switch (style) {
    case TextStyle::Title2: points = 17; break;
    case TextStyle::Title3: points = 15; break;
    case TextStyle::Headline: points = 13; weight = std::max(weight, QFont::Bold); break;
    case TextStyle::Body: points = 13; break;
    case TextStyle::Callout: points = 12; break;
    case TextStyle::Caption: points = 10; break;
    }
    QFont result = QApplication::font();
    const qreal base = result.pointSizeF() > 0 ? result.pointSizeF() : 10;
    result.setPointSizeF(base * points / 13);
    result.setWeight(weight);
    return result;
}

QColor secondaryColor(const QWidget* widget)
{
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::PlaceholderText);
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QPixmap symbol(const QString& symbolName, int size, const QColor& color)
{
    static const QHash<QString, QString> themeNames{
        {QStringLiteral("envelope.circle.fill"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("key.fill"), QStringLiteral("dialog-password-symbolic")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("wifi.slash"), QStringLiteral("network-wireless-offline-symbolic")},
        {QStringLiteral("text.word.spacing"), QStringLiteral("format-text-bold-symbolic")},
        {QStringLiteral("speedometer"), QStringLiteral("preferences-system-time-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("waveform.circle"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
    };
    const qreal ratio = qApp->devicePixelRatio();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QIcon icon = QIcon::fromTheme(themeNames.value(symbolName));
    if (!icon.isNull()) {
        painter.drawPixmap(0, 0, icon.pixmap(QSize(size, size), ratio));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(0, 0, size, size).adjusted(size / 8.0, size / 8.0, -size / 8.0, -size / 8.0));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), color);
    return pixmap;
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
    // The thin material: the text colour washed over the window, lighter or darker by theme.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.045);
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
    QColor color = AccountLook::secondaryColor(this);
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
