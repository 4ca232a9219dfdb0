#pragma once

#include <QMargins>
#include <Qt>

#include <optional>

class QVBoxLayout;
class QWidget;

// Fills `tab` edge to edge with a frameless scroll area that scrolls only vertically, and returns
// the column its content goes into: `spacing` apart, with `margins` around it (the style's when
// none are given).
QVBoxLayout* addScrollingColumn(QWidget& tab, int spacing, std::optional<QMargins> margins = std::nullopt,
                                Qt::ScrollBarPolicy verticalBar = Qt::ScrollBarAsNeeded);
