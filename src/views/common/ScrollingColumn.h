#pragma once

#include <QMargins>
#include <Qt>

#include <optional>

class QScrollArea;
class QVBoxLayout;
class QWidget;

// Fills `tab` edge to edge with a frameless scroll area that scrolls only vertically, and returns
// the column its content goes into: `spacing` apart, with `margins` around it (the style's when
// none are given). The area keeps the control that takes the keyboard focus in view.
QVBoxLayout* addScrollingColumn(QWidget& tab, int spacing, std::optional<QMargins> margins = std::nullopt,
                                Qt::ScrollBarPolicy verticalBar = Qt::ScrollBarAsNeeded);

// Scrolls `area` to every control of its content that takes the keyboard focus from the keyboard
// or the program, wherever the focus comes from (Tab from outside the area, a step that hands
// the focus on). Focus given by a click is left where the pointer put it.
void keepFocusInView(QScrollArea& area);
