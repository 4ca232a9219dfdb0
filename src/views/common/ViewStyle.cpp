#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>

namespace ViewStyle {

QFont font(TextStyle style)
{
    QFont font = QApplication::font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::body: break;
    case TextStyle::callout: font.setPointSizeF(base - 1); break;
    case TextStyle::caption: font.setPointSizeF(base - 2); break;
    case TextStyle::caption2: font.setPointSizeF(base - 3); break;
    case TextStyle::headline: font.setBold(true); break;
    case TextStyle::title:
        font.setPointSizeF(base + 6);
        font.setBold(true);
        break;
    case TextStyle::title2: font.setPointSizeF(base + 4); break;
    }
    return font;
}

QFont monospaced(TextStyle style)
{
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font(style).pointSizeF());
    return mono;
}

QColor secondaryColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::PlaceholderText);
}

QColor tertiaryColor()
{
    return QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
}

QColor green() { return QColor(0x2e, 0xa0, 0x43); }
QColor red() { return QColor(0xd9, 0x30, 0x25); }
QColor blue() { return QColor(0x1f, 0x6f, 0xeb); }
QColor orange() { return QColor(0xf0, 0x8c, 0x00); }
QColor purple() { return QColor(0x8e, 0x44, 0xcf); }

void setTextColor(QWidget& widget, const QColor& color)
{
    if (!color.isValid())
        return;
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

QLabel* label(const QString& text, TextStyle style, const QColor& color, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setWordWrap(true);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font(style));
    setTextColor(*result, color);
    return result;
}

}  // namespace ViewStyle
