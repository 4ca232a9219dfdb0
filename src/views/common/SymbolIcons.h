#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The symbol names the windows use ("gear", "checkmark.circle.fill", …) and their icons: the
// desktop theme's freedesktop icon when the theme has it, else a monochrome SVG bundled with the
// program, so every symbol shows under any theme.
namespace SymbolIcons {

// The freedesktop icon name of a symbol; empty for a name the table does not hold.
QString themeName(const QString& symbol);
// The bundled fallback's resource path (":/symbols/<symbol>.svg"); empty for an unknown symbol.
QString fallbackPath(const QString& symbol);
// Every symbol of the table.
QStringList symbols();

// The symbol's icon; a null icon for a name the table does not hold.
QIcon icon(const QString& symbol);
// The symbol's icon with every opaque pixel in `tint`, at the sizes of small icons (tab bars,
// buttons, menus) and the screen's pixel ratio.
QIcon icon(const QString& symbol, const QColor& tint);
// The icon drawn at size × size device-independent pixels, every opaque pixel painted in `tint`
// when one is given (the symbols are monochrome, like the theme's symbolic icons).
QPixmap pixmap(const QString& symbol, int size, const QColor& tint = QColor(), qreal devicePixelRatio = 1.0);

}  // namespace SymbolIcons
