#pragma once

#include <QWidget>

#include <functional>

class AccessibilityTrust;
class AppState;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class SystemSettings;
class UserDefaults;

// The first-run window "Welcome to Murmora": three steps (microphone, Accessibility, model size)
// that only move forward. Finishing the last one stores "hasCompletedOnboarding" and closes the
// window; closing it earlier stores nothing. It is 420 × 360 at least, and larger where the
// desktop's font needs more room. Main thread only.
class OnboardingWindow : public QWidget
{
    Q_OBJECT

public:
    // Whether the program may record; asking may show the system's prompt. Linux has no such
    // permission, so the program's answer is always yes.
    using MicrophoneAccess = std::function<bool()>;

    explicit OnboardingWindow(AppState& appState, QWidget* parent = nullptr);
    OnboardingWindow(AppState& appState, UserDefaults& defaults, AccessibilityTrust& accessibility,
                     SystemSettings& systemSettings, MicrophoneAccess microphoneStatus,
                     MicrophoneAccess requestMicrophone, QWidget* parent = nullptr);

    int currentStep() const { return m_currentStep; }
    // The interval of the Accessibility check that the settings button starts.
    static constexpr int accessibilityPollMs = 1000;

protected:
    bool event(QEvent* event) override;
    // Return and Enter press the step's default button wherever the focus is.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showStep(int step);
    void fitContent();
    QWidget* microphoneStep();
    QWidget* accessibilityStep();
    QWidget* modelStep();
    void completeOnboarding();

    AppState& m_appState;
    UserDefaults& m_defaults;
    AccessibilityTrust& m_accessibility;
    SystemSettings& m_systemSettings;
    MicrophoneAccess m_microphoneStatus;
    MicrophoneAccess m_requestMicrophone;
    int m_currentStep = 0;
    QList<QWidget*> m_dots;
    QVBoxLayout* m_stepArea = nullptr;
    QWidget* m_step = nullptr;
    // The shown step's button that moves on, and its own button for a missing grant.
    QPushButton* m_defaultButton = nullptr;
    QPushButton* m_stepAction = nullptr;
};
