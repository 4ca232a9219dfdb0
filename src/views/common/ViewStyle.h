#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The Linux forms of the windows' text styles: smaller fonts for captions, the palette's
// placeholder colour for secondary text and its disabled colour for tertiary text.
namespace ViewStyle {

enum class TextStyle {
    body,
    callout,   // a point below body
    caption,   // two points below body
    caption2,  // three points below body
    headline,  // body, bold
    title,     // six points above body, bold
    title2,    // four points above body
};

QFont font(TextStyle style);
QFont monospaced(TextStyle style = TextStyle::body);

QColor secondaryColor();
QColor tertiaryColor();
QColor green();
QColor red();
QColor blue();
QColor orange();
QColor purple();

// A word-wrapped label in the given style and colour (no colour: the palette's text colour).
QLabel* label(const QString& text, TextStyle style, const QColor& color = QColor(), QWidget* parent = nullptr);
void setTextColor(QWidget& widget, const QColor& color);

}  // namespace ViewStyle
