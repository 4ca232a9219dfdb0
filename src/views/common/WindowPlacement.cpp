#include "views/common/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace WindowPlacement {

void centreOnPointerScreen(QWidget& window)
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // resize() keeps the window at its minimum size or above.
    window.resize(window.size().boundedTo(area.size()));
    QRect frame(QPoint(), window.size());
    frame.moveCenter(area.center());
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    window.move(frame.topLeft());
}

}  // namespace WindowPlacement
