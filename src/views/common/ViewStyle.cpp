#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace ViewStyle {

namespace {

constexpr double kMinimumContrast = 4.5;
// Secondary text stays a step darker (on light themes) than tertiary text.
constexpr double kSecondaryContrast = 5.5;

// `front` laid over `back` with `weight` (0 to 1) of `front`.
QColor mixed(const QColor& front, const QColor& back, double weight)
{
    const QColor f = front.toRgb(), b = back.toRgb();
    const auto mix = [weight](float x, float y) { return float(x * weight + y * (1 - weight)); };
    return QColor::fromRgbF(mix(f.redF(), b.redF()), mix(f.greenF(), b.greenF()), mix(f.blueF(), b.blueF()));
}

// WCAG 2.x relative luminance and contrast ratio of opaque colours.
double luminance(const QColor& color)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `color`, moved towards the palette's text colour until text in it reads at `minimum` on both
// the window and the list background.
QColor legibleAt(const QColor& color, double minimum)
{
    const QPalette palette = QApplication::palette();
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    // A translucent colour is measured as it shows on the window.
    const QColor opaque = mixed(color, window, color.alphaF());
    constexpr int steps = 40;
    for (int step = 0; step < steps; ++step) {
        const QColor candidate = mixed(ink, opaque, double(step) / steps);
        if (contrast(candidate, window) >= minimum && contrast(candidate, base) >= minimum)
            return candidate;
    }
    return ink;
}

}  // namespace

QColor legibleText(const QColor& accent)
{
    return legibleAt(accent, kMinimumContrast);
}

QColor textOn(const QColor& fill)
{
    const QColor highlighted = QApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
    if (contrast(highlighted, fill) >= kMinimumContrast)
        return highlighted;
    const QColor black(Qt::black), white(Qt::white);
    return contrast(black, fill) > contrast(white, fill) ? black : white;
}

QFont font(TextStyle style)
{
    QFont font = QApplication::font();
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::body: break;
    case TextStyle::callout: font.setPointSizeF(base - 1); break;
    case TextStyle::caption: font.setPointSizeF(base - 2); break;
    // Three points below body no longer reads at desktop resolutions: the smallest captions
    // keep the caption size.
    case TextStyle::caption2: font.setPointSizeF(base - 2); break;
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
    return legibleAt(QApplication::palette().color(QPalette::Active, QPalette::PlaceholderText), kSecondaryContrast);
}

QColor tertiaryColor()
{
    return legibleText(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText));
}

QColor green() { return legibleText(QColor(0x2e, 0xa0, 0x43)); }
QColor red() { return legibleText(QColor(0xd9, 0x30, 0x25)); }
QColor blue() { return QColor(0x1f, 0x6f, 0xeb); }
QColor orange() { return QColor(0xf0, 0x8c, 0x00); }
QColor purple() { return QColor(0x8e, 0x44, 0xcf); }

void setTextColor(QWidget& widget, const QColor& color)
{
    if (!color.isValid())
        return;
    QPalette palette = widget.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, color);
    widget.setPalette(palette);
}

void setProminent(QPushButton& button, const QColor& fill, const QColor& text)
{
    QPalette palette = button.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, fill);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    palette.setColor(QPalette::Disabled, QPalette::Button,
                     mixed(fill, palette.color(QPalette::Active, QPalette::Window), 0.3));
    button.setPalette(palette);
}

void drawFocusFrame(QPainter& painter, const QWidget& widget)
{
    QStyleOptionFocusRect frame;
    frame.initFrom(&widget);
    frame.backgroundColor = widget.palette().color(widget.backgroundRole());
    widget.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, &widget);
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
