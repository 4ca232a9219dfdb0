#include "views/indicator/FloatingIndicatorController.h"

#include "views/indicator/FloatingIndicatorWindow.h"
#include "views/indicator/NeonCapsuleView.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int marginLeft = 32;
constexpr int marginBottom = 60;

}  // namespace

FloatingIndicatorController::FloatingIndicatorController() = default;

FloatingIndicatorController::~FloatingIndicatorController() = default;

void FloatingIndicatorController::show(bool isRecording, bool isProcessing)
{
    if (!m_window) {
        m_window = std::make_unique<FloatingIndicatorWindow>();
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            m_window->move(available.left() + marginLeft,
                           available.bottom() + 1 - marginBottom - FloatingIndicatorWindow::initialHeight);
        }
        m_capsuleView = new NeonCapsuleView(
            QRect(0, 0, FloatingIndicatorWindow::initialWidth, FloatingIndicatorWindow::initialHeight));
        m_window->setContentView(m_capsuleView);
    }
    m_capsuleView->update(isRecording, isProcessing);
    m_window->show();
    m_window->raise();
}

void FloatingIndicatorController::hide()
{
    if (!m_window)
        return;
    m_capsuleView->update(false, false);
    m_window->hide();
}
