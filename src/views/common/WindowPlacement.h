#pragma once

class QWidget;

namespace WindowPlacement {

// Places a window that is about to open in the middle of the available area of the screen that
// holds the pointer. A window larger than that area is first sized down to it as far as its
// minimum size allows; what is still too large keeps its top-left corner, where the title and
// the tab bar are, inside the area.
void centreOnPointerScreen(QWidget& window);

}  // namespace WindowPlacement
