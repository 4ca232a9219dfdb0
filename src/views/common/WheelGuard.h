#pragma once

#include <QObject>

class QWidget;

// Keeps the mouse wheel from changing a pop-up button or slider in passing: such a control takes
// the wheel only while it has keyboard focus from a click or Tab; otherwise the wheel scrolls the
// page the control stands on, as everywhere else in the window. Covers the controls of a window,
// also those it adds later. Main thread only.
class WheelGuard : public QObject
{
    Q_OBJECT

public:
    // Guards every pop-up button and slider inside `window` for as long as the window lives.
    static void protect(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QWidget& window);
    bool guards(const QWidget& widget) const;

    QWidget& m_window;
};
