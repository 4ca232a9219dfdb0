#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>
#include <functional>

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

// The colours of a surface as the application's style paints it over the window, inside its
// border: a gradient, as on a button's face, gives several.
QList<QColor> paintedSurface(const std::function<void(QPainter&, const QRect&)>& paint)
{
    const QRect area(0, 0, 64, 28);
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(QApplication::palette().color(QPalette::Active, QPalette::Window));
    QPainter painter(&image);
    paint(painter, area);
    painter.end();
    QList<QColor> colours;
    const QRect inside = area.adjusted(3, 3, -3, -3);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const QColor colour = image.pixelColor(inside.center().x(), y);
        if (!colours.contains(colour))
            colours << colour;
    }
    return colours;
}

// Where text is drawn, as the current style paints it: the window, fields and lists, group
// boxes and cards, and for colours that also label buttons, a button's face.
enum class Surfaces { panels, panelsAndButtons };

// A push button's face with `palette` as the style paints it, in each look it takes while
// enabled: plain or the default button, with the pointer away or over it.
QList<QColor> buttonFaces(const QPalette& palette)
{
    QStyle* style = QApplication::style();
    QList<QColor> faces;
    for (const bool isDefault : {false, true})
        for (const bool hovered : {false, true})
            faces << paintedSurface([&](QPainter& painter, const QRect& area) {
                QStyleOptionButton button;
                button.palette = palette;
                button.rect = area;
                button.state = QStyle::State_Enabled | QStyle::State_Raised | QStyle::State_Active;
                if (hovered)
                    button.state |= QStyle::State_MouseOver;
                if (isDefault)
                    button.features |= QStyleOptionButton::DefaultButton;
                style->drawControl(QStyle::CE_PushButtonBevel, &button, &painter);
            });
    return faces;
}

QList<QColor> textSurfaces(Surfaces which)
{
    const QPalette palette = QApplication::palette();
    QStyle* style = QApplication::style();
    const QList<QColor> groupBox = paintedSurface([&](QPainter& painter, const QRect& area) {
        QStyleOptionFrame frame;
        frame.palette = palette;
        frame.rect = area;
        frame.state = QStyle::State_Enabled | QStyle::State_Active;
        style->drawPrimitive(QStyle::PE_FrameGroupBox, &frame, &painter);
    });
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    QList<QColor> surfaces{window, palette.color(QPalette::Active, QPalette::Base),
                           mixed(cardFill(palette), window, cardFill(palette).alphaF())};
    surfaces << groupBox;
    if (which == Surfaces::panelsAndButtons)
        surfaces << buttonFaces(palette);
    return surfaces;
}

bool readsOnEvery(const QColor& text, const QList<QColor>& surfaces, double minimum)
{
    return std::all_of(surfaces.cbegin(), surfaces.cend(),
                       [&](const QColor& surface) { return contrast(text, surface) >= minimum; });
}

// `color`, moved towards the palette's text colour until text in it reads at `minimum` on each
// of the surfaces.
QColor legibleAt(const QColor& color, double minimum, Surfaces which)
{
    const QPalette palette = QApplication::palette();
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor ink = palette.color(QPalette::Active, QPalette::WindowText);
    const QList<QColor> surfaces = textSurfaces(which);
    // A translucent colour is measured as it shows on the window.
    const QColor opaque = mixed(color, window, color.alphaF());
    constexpr int steps = 40;
    for (int step = 0; step < steps; ++step) {
        const QColor candidate = mixed(ink, opaque, double(step) / steps);
        if (readsOnEvery(candidate, surfaces, minimum))
            return candidate;
    }
    return ink;
}

}  // namespace

QColor legibleText(const QColor& accent)
{
    return legibleAt(accent, kMinimumContrast, Surfaces::panelsAndButtons);
}

QColor legibleFill(const QColor& fill, const QColor& text)
{
    // Light text needs a darker fill, dark text a lighter one.
    const QColor away = luminance(text) > luminance(fill) ? QColor(Qt::black) : QColor(Qt::white);
    constexpr int steps = 40;
    for (int step = 0; step < steps; ++step) {
        const QColor candidate = mixed(away, fill, double(step) / steps);
        if (contrast(text, candidate) >= kMinimumContrast)
            return candidate;
    }
    return away;
}

QColor cardFill(const QPalette& palette)
{
    // The thin material: the text colour washed over the window, lighter or darker by theme.
    QColor fill = palette.color(QPalette::Active, QPalette::WindowText);
    fill.setAlphaF(0.045f);
    return fill;
}

void setPlaceholderColor(QWidget& field)
{
    QPalette palette = field.palette();
    palette.setColor(QPalette::PlaceholderText,
                     legibleAt(QApplication::palette().color(QPalette::Active, QPalette::PlaceholderText),
                               kMinimumContrast, Surfaces::panels));
    field.setPalette(palette);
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
    return legibleAt(QApplication::palette().color(QPalette::Active, QPalette::PlaceholderText), kSecondaryContrast,
                     Surfaces::panels);
}

QColor tertiaryColor()
{
    return legibleAt(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText), kMinimumContrast,
                     Surfaces::panels);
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
    const auto paint = [&palette, &text](const QColor& face) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::Button, face);
            palette.setColor(group, QPalette::ButtonText, text);
        }
    };
    // The style shades the face it paints from the fill, lighter for the default button: the
    // fill moves away from the text until the label reads on every shade.
    const QColor away = luminance(text) > luminance(fill) ? QColor(Qt::black) : QColor(Qt::white);
    constexpr int steps = 40;
    for (int step = 0; step <= steps; ++step) {
        paint(mixed(away, fill, double(step) / steps));
        if (readsOnEvery(text, buttonFaces(palette), kMinimumContrast))
            break;
    }
    palette.setColor(QPalette::Disabled, QPalette::Button,
                     mixed(fill, palette.color(QPalette::Active, QPalette::Window), 0.3));
    button.setPalette(palette);
}

void setLinkColor(QWidget& label)
{
    QPalette palette = label.palette();
    for (QPalette::ColorRole role : {QPalette::Link, QPalette::LinkVisited})
        palette.setColor(role, legibleAt(QApplication::palette().color(QPalette::Active, role), kMinimumContrast,
                                         Surfaces::panels));
    label.setPalette(palette);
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
