#include "views/common/FocusMarkedButton.h"

#include "views/common/ViewStyle.h"

#include <QPainter>

void FocusMarkedButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    ViewStyle::drawFocusFrame(painter, *this);
}
