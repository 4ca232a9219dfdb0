#include "views/common/WheelGuard.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QWheelEvent>

namespace {

bool isWheelValueControl(const QWidget& widget)
{
    return qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QSlider*>(&widget);
}

// Qt focuses a wheel-focus control on the first notch, which would let that notch through.
void takeNoFocusFromWheel(QWidget& control)
{
    control.setFocusPolicy(Qt::StrongFocus);
}

// Sends the wheel to the nearest scroll area around `control` below `window`; false when there is none.
bool scrollPage(QWidget& control, const QWidget& window, QWheelEvent& wheel)
{
    for (QWidget* parent = control.parentWidget(); parent && parent != &window; parent = parent->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(parent);
        if (!area)
            continue;
        QWidget* viewport = area->viewport();
        QWheelEvent forwarded(viewport->mapFromGlobal(wheel.globalPosition()), wheel.globalPosition(),
                              wheel.pixelDelta(), wheel.angleDelta(), wheel.buttons(), wheel.modifiers(),
                              wheel.phase(), wheel.inverted(), wheel.source());
        QCoreApplication::sendEvent(viewport, &forwarded);
        return true;
    }
    return false;
}

}  // namespace

WheelGuard::WheelGuard(QWidget& window)
    : QObject(&window)
    , m_window(window)
{
    // Application-wide, so that controls a page builds later are covered without a walk of its own.
    qApp->installEventFilter(this);
    for (QWidget* child : window.findChildren<QWidget*>())
        if (isWheelValueControl(*child))
            takeNoFocusFromWheel(*child);
}

void WheelGuard::protect(QWidget& window)
{
    new WheelGuard(window);
}

bool WheelGuard::guards(const QWidget& widget) const
{
    return isWheelValueControl(widget) && m_window.isAncestorOf(&widget);
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Wheel && event->type() != QEvent::Polish)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !guards(*widget))
        return false;
    if (event->type() == QEvent::Polish) {
        takeNoFocusFromWheel(*widget);
        return false;
    }
    if (widget->hasFocus())
        return false;
    auto& wheel = *static_cast<QWheelEvent*>(event);
    // Without a page to scroll the notch is dropped, never turned into a change of value.
    wheel.setAccepted(scrollPage(*widget, m_window, wheel));
    return true;
}
