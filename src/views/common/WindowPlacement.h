#pragma once

class QRect;
class QSize;
class QWidget;

namespace WindowPlacement {

// The available area of the screen that holds the pointer, where a window about to open goes.
QRect pointerScreenArea();
// The largest size `window` can take there with its frame, as far as the window system tells the
// frame before the window is shown; empty without a screen.
QSize largestSizeOnPointerScreen(QWidget& window);

// Places a window that is about to open, with its frame, in the middle of the available area of
// the screen that holds the pointer. A window larger than that area is first sized down to it as
// far as its minimum size allows; what is still too large keeps its top-left corner, where the title and
// the tab bar are, inside the area.
void centreOnPointerScreen(QWidget& window);

}  // namespace WindowPlacement
