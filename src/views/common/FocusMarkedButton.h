#pragma once

#include <QPushButton>

// A push button that draws the style's keyboard-focus frame over itself: a borderless button
// draws no bevel to show the focus on, and a default button already wears the bevel's focus look.
class FocusMarkedButton final : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};
