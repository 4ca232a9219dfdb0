#include "app/Onboarding.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace {

std::function<void()>& firstRunWindowPresenter()
{
    static std::function<void()> presenter;
    return presenter;
}

bool isOwnDocumentWindow(const QWindow* window)
{
    const Qt::WindowType type = window->type();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    // The tray's own icon window (XEmbed) bypasses the window manager; it is nothing to raise.
    return !window->flags().testFlag(Qt::BypassWindowManagerHint);
}

QWidget* widgetOf(const QWindow* window)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

}  // namespace

void setFirstRunWindowPresenter(std::function<void()> presenter)
{
    firstRunWindowPresenter() = std::move(presenter);
}

void showOnboarding()
{
    // No activation policy to switch: an X11 program's windows take the focus without becoming
    // a "regular" application first.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!isOwnDocumentWindow(window))
            continue;
        const QString title = window->title();
        if (!title.contains(QLatin1String("Murmora")) && !title.contains(QLatin1String("Welcome")))
            continue;
        if (QWidget* widget = widgetOf(window)) {
            widget->show();
            widget->raise();
            widget->activateWindow();
        } else {
            window->show();
            window->raise();
            window->requestActivate();
        }
        return;
    }
    // Where macOS opens "murmora://onboarding" to bring up the window scene, the window is shown
    // directly.
    if (const std::function<void()>& presenter = firstRunWindowPresenter())
        presenter();
}
