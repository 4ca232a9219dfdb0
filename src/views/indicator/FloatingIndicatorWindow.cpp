#include "views/indicator/FloatingIndicatorWindow.h"

#include "platform/WorkspacePresence.h"

#include <QMouseEvent>
#include <QWindow>

FloatingIndicatorWindow::FloatingIndicatorWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    resize(initialWidth, initialHeight);
    winId();  // the native window, so the workspace request goes out before the first show
    if (QWindow* handle = windowHandle())
        showOnAllWorkspaces(*handle);
}

void FloatingIndicatorWindow::setContentView(QWidget* view)
{
    view->setParent(this);
    view->setGeometry(0, 0, width(), height());
    view->show();
}

void FloatingIndicatorWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // The window manager moves the window where there is one; otherwise the window follows the
    // pointer itself.
    if (windowHandle() && windowHandle()->startSystemMove())
        m_dragOffset.reset();
    else
        m_dragOffset = event->globalPosition().toPoint() - pos();
    event->accept();
}

void FloatingIndicatorWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FloatingIndicatorWindow::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}
