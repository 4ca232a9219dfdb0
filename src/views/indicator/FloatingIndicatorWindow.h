#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

// The indicator's window: frameless, translucent, above other windows, on every workspace,
// never taking the keyboard focus, and movable by dragging anywhere on it (the position is not
// kept).
class FloatingIndicatorWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int initialWidth = 200;
    static constexpr int initialHeight = 36;

    FloatingIndicatorWindow();

    // Makes the view the window's content, filling it.
    void setContentView(QWidget* view);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Where the drag grabbed the window, while the window moves itself (no window manager).
    std::optional<QPoint> m_dragOffset;
};
