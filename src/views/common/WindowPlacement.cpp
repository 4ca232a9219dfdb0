#include "views/common/WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace WindowPlacement {

QRect pointerScreenArea()
{
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

namespace {

QMargins frameMargins(QWidget& window)
{
    // The window system tells the frame once the native window exists.
    window.winId();
    return window.windowHandle() ? window.windowHandle()->frameMargins() : QMargins();
}

}  // namespace

QSize largestSizeOnPointerScreen(QWidget& window)
{
    const QRect area = pointerScreenArea();
    return area.isEmpty() ? QSize() : area.marginsRemoved(frameMargins(window)).size();
}

void centreOnPointerScreen(QWidget& window)
{
    const QRect area = pointerScreenArea();
    if (area.isEmpty())
        return;
    const QMargins margins = frameMargins(window);
    // resize() keeps the window at its minimum size or above.
    window.resize(window.size().boundedTo(area.marginsRemoved(margins).size()));
    QRect frame(QPoint(), window.size().grownBy(margins));
    frame.moveCenter(area.center());
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    window.move(frame.topLeft());
}

}  // namespace WindowPlacement
