#pragma once

#include "models/RecordingIndicator.h"

#include <memory>

class FloatingIndicatorWindow;
class NeonCapsuleView;

// Owns the floating indicator's window and capsule, both created by the first show(); the window
// opens at the bottom-left of the primary screen's available area. Main thread only.
class FloatingIndicatorController final : public RecordingIndicator
{
public:
    FloatingIndicatorController();
    ~FloatingIndicatorController() override;
    FloatingIndicatorController(const FloatingIndicatorController&) = delete;
    FloatingIndicatorController& operator=(const FloatingIndicatorController&) = delete;

    // Sets the look and brings the window to the front without taking the focus.
    void show(bool isRecording, bool isProcessing) override;
    // The idle look, then the window leaves the screen.
    void hide() override;

    FloatingIndicatorWindow* window() const { return m_window.get(); }
    NeonCapsuleView* capsuleView() const { return m_capsuleView; }

private:
    std::unique_ptr<FloatingIndicatorWindow> m_window;
    NeonCapsuleView* m_capsuleView = nullptr;  // owned by the window
};
