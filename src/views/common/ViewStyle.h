#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPainter;
class QPalette;
class QPushButton;
class QWidget;

// The Linux forms of the windows' text styles: smaller fonts for captions, the palette's
// placeholder colour for secondary text and its disabled colour for tertiary text. Every text
// colour is taken far enough towards the palette's text colour to read at a contrast of 4.5:1
// on every surface of the current theme that text is drawn on, as the style paints them: the
// window, fields and lists, group boxes and cards, and for the accent colours button faces too.
namespace ViewStyle {

enum class TextStyle {
    body,
    callout,   // a point below body
    caption,   // two points below body
    caption2,  // the smallest captions: the caption size
    headline,  // body, bold
    title,     // six points above body, bold
    title2,    // four points above body
};

QFont font(TextStyle style);
QFont monospaced(TextStyle style = TextStyle::body);

QColor secondaryColor();
QColor tertiaryColor();
// Text colours.
QColor green();
QColor red();
// An accent colour as text, also on a button: moved towards the palette's text colour until it
// reads at 4.5:1.
QColor legibleText(const QColor& accent);
// A fill for `text` to be drawn on: `fill`, darkened or lightened until the text reads at 4.5:1.
QColor legibleFill(const QColor& fill, const QColor& text);
// The translucent fill of a card.
QColor cardFill(const QPalette& palette);
// Text on a `fill`: the palette's highlighted-text colour when it reads at 4.5:1 there, else black
// or white, whichever reads better.
QColor textOn(const QColor& fill);
// Symbol colours.
QColor blue();
QColor orange();
QColor purple();

// Draws a text field's placeholder in the palette's placeholder colour, made legible.
void setPlaceholderColor(QWidget& field);
// Draws a label's links in the palette's link colour, made legible.
void setLinkColor(QWidget& label);
// A word-wrapped plain-text label in the given style and colour (no colour: the palette's text
// colour).
QLabel* label(const QString& text, TextStyle style, const QColor& color = QColor(), QWidget* parent = nullptr);
// Colours the widget's text while it is enabled; disabled, it keeps the palette's dimmed text.
void setTextColor(QWidget& widget, const QColor& color);
// Fills a button with `fill` while it is enabled, darkened or lightened where the face the style
// paints from it would not let `text` read at 4.5:1; disabled, the fill fades into the window and
// the label takes the palette's dimmed text.
void setProminent(QPushButton& button, const QColor& fill, const QColor& text);
// The style's keyboard-focus frame around the whole widget, for a widget that draws itself.
void drawFocusFrame(QPainter& painter, const QWidget& widget);

}  // namespace ViewStyle
