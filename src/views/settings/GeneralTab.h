#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

class AccessibilityTrust;
class AppState;
class HotkeyService;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class SystemSettings;

// A capture of the next key press in any of the program's windows, including a combination the
// global grab holds while one of them has the focus. A press with Super, Shift, Alt or Ctrl
// becomes the new toggle combination; any other key (Escape too) ends the capture and changes
// nothing. The press is swallowed either way. The capture belongs to the model, not to a button:
// closing the settings window leaves it running until a key press ends it.
class HotkeyCapture : public QObject
{
    Q_OBJECT

public:
    // The capture running for this model, or none.
    static HotkeyCapture* running(AppState& appState);
    // The running capture, or a new one.
    static HotkeyCapture* start(AppState& appState);
    ~HotkeyCapture() override;

    // The hot-key mask of Qt's modifiers: Super 256, Shift 512, Alt 2048, Ctrl 4096.
    static quint32 modifierMask(Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    // The capture ended (the combination may or may not have changed).
    void ended();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit HotkeyCapture(AppState& appState);
    void stopWatching();
    void take(quint32 keyCode, quint32 modifiers);

    AppState& m_appState;
    // The service whose grabbed combinations come here; none when it did not exist yet.
    QPointer<HotkeyService> m_hotkeys;
};

// The toggle-hotkey recorder: "Change" starts a capture, or shows the one still running from a
// window closed meanwhile; the button reads "Press key..." until the capture ends.
class HotkeyPicker : public QPushButton
{
    Q_OBJECT

public:
    explicit HotkeyPicker(AppState& appState, QWidget* parent = nullptr);

    bool isCapturing() const { return !m_capture.isNull(); }

Q_SIGNALS:
    // A capture ended (the combination may or may not have changed).
    void captureEnded();

private:
    void follow(HotkeyCapture* capture);

    AppState& m_appState;
    QPointer<HotkeyCapture> m_capture;
};

// "Granted" with a green check, or "Not granted" with a red cross.
class PermissionBadge : public QWidget
{
    Q_OBJECT

public:
    explicit PermissionBadge(QWidget* parent = nullptr);
    void setGranted(bool granted);
    bool isGranted() const { return m_granted; }
    QString text() const;

private:
    bool m_granted = false;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
};

// The General tab: hotkey, Hindi, auto-type, cloud transcription, push-to-talk, sound, capsule
// label, text processing and the two permissions. Every control shows its setting each time the
// tab is shown and writes it back the moment it changes.
class GeneralTab : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralTab(AppState& appState, QWidget* parent = nullptr);
    GeneralTab(AppState& appState, AccessibilityTrust& accessibility, SystemSettings& systemSettings,
               QWidget* parent = nullptr);

    // Reads every setting and permission again, as showing the tab does.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppState& m_appState;
    AccessibilityTrust& m_accessibility;
    SystemSettings& m_systemSettings;

    QLabel* m_hotkeyLabel = nullptr;
    HotkeyPicker* m_picker = nullptr;
    QCheckBox* m_hindi = nullptr;
    QCheckBox* m_autoType = nullptr;
    QCheckBox* m_cloud = nullptr;
    QWidget* m_groqWarning = nullptr;
    QComboBox* m_ptt = nullptr;
    QCheckBox* m_sound = nullptr;
    QLineEdit* m_label = nullptr;
    QCheckBox* m_smartPunctuation = nullptr;
    QCheckBox* m_scratchThat = nullptr;
    PermissionBadge* m_microphone = nullptr;
    PermissionBadge* m_accessibilityBadge = nullptr;
    QPushButton* m_openAccessibility = nullptr;
};
