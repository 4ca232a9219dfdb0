#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

// WCAG 2.x relative luminance of an opaque colour.
inline double relativeLuminance(const QColor& color)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// `color` as drawn over `background`, so that a translucent text colour is measured as seen.
inline QColor composited(const QColor& color, const QColor& background)
{
    const double a = color.toRgb().alphaF();
    const auto mix = [a](double front, double back) { return front * a + back * (1 - a); };
    const QColor front = color.toRgb();
    const QColor back = background.toRgb();
    return QColor::fromRgbF(float(mix(front.redF(), back.redF())), float(mix(front.greenF(), back.greenF())),
                            float(mix(front.blueF(), back.blueF())));
}

// WCAG 2.x contrast ratio of text in `text` drawn on `background`, from 1 to 21.
inline double contrastRatio(const QColor& text, const QColor& background)
{
    const double front = relativeLuminance(composited(text, background));
    const double back = relativeLuminance(background);
    return (std::max(front, back) + 0.05) / (std::min(front, back) + 0.05);
}

// Whether a disabled `button` reads as disabled: its label is drawn in another colour and with
// less contrast against its fill than while enabled.
inline bool looksDimmedWhenDisabled(const QWidget& button)
{
    const QPalette& p = button.palette();
    const QColor activeText = p.color(QPalette::Active, QPalette::ButtonText);
    const QColor disabledText = p.color(QPalette::Disabled, QPalette::ButtonText);
    return disabledText != activeText
           && contrastRatio(disabledText, p.color(QPalette::Disabled, QPalette::Button))
                  < contrastRatio(activeText, p.color(QPalette::Active, QPalette::Button));
}
