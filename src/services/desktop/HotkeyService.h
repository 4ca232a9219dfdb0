#pragma once

#include "services/desktop/PTTKey.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class GlobalHotkeys;
class ModifierKeyMonitor;

// The program's global keys: the toggle hot key (Super+D unless changed), the fixed re-paste hot
// key Ctrl+Shift+Super+V, and the push-to-talk modifier key that records while it is held. The
// toggle combination and the push-to-talk key live in the user-defaults store ("hotkeyKeyCode",
// "hotkeyModifiers", "pttKey") and are read again at every use.
//
// Main thread only. Callbacks are called synchronously from the key events; the toggle is
// debounced by 0.3 s and push-to-talk events by 0.1 s.
class HotkeyService : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void()>;
    // Monotonic seconds.
    using Clock = std::function<double()>;

    // The desktop's hot keys and modifier monitor.
    explicit HotkeyService(QObject* parent = nullptr);
    HotkeyService(GlobalHotkeys& hotkeys, ModifierKeyMonitor& modifierKeys, Clock clock,
                  QObject* parent = nullptr);
    ~HotkeyService() override;
    Q_DISABLE_COPY_MOVE(HotkeyService)

    // Stores the hot-key callbacks (replacing earlier ones) and registers both hot keys.
    void registerHotkeys(Callback onToggle, Callback onRepaste);
    // Stores the push-to-talk callbacks and watches the current push-to-talk key.
    void registerPTT(Callback onPress, Callback onRelease);
    // Stores the key and moves the watch to it.
    void updatePTTKey(PTTKey key);
    // Stores a new toggle combination (virtual key code, hot-key modifier mask) and registers
    // both hot keys again.
    void updateHotkey(quint32 keyCode, quint32 modifiers);
    // While a handler is set, a press of either hot key is offered to it first, as the
    // combination's key code and mask; when it takes the press (returns true) the hot key's own
    // callback does not run. Lets a key recorder see combinations the global grab holds.
    using CaptureHandler = std::function<bool(quint32 keyCode, quint32 modifiers)>;
    void setCaptureHandler(CaptureHandler handler);
    // Removes both hot keys and the push-to-talk watch and forgets the hot-key callbacks.
    void unregister();
    void unregisterPTT();

    // The toggle combination as text, from the settings ("Super + D" by default).
    QString displayString() const;
    // The system refused the toggle combination at its last registration (another program owns
    // it): its presses never reach the program.
    bool isHotkeyRefused() const { return m_hotkeyRefused; }
    // The stored push-to-talk key (leftOption when absent or unknown); setting only stores it.
    PTTKey pttKey() const;
    void setPttKey(PTTKey key);

    bool pttIsHeld() const { return m_pttIsHeld; }

    // "A".."Z", "0".."9", "Return", "Space", "F1".."F12", else "Key(<code>)".
    static QString keyName(quint32 keyCode);

Q_SIGNALS:
    // Each registration of the toggle combination that the system refuses.
    void hotkeyRefused();

private:
    void registerHotkey();
    void registerRepasteHotkey();
    void unregisterHotkeys();
    void handleHotkeyPressed(quint32 signature, quint32 identifier);
    void handleFlagsChanged(int keyCode, quint64 flags);
    void settlePTTState();
    void setPTTHeld(bool held);

    GlobalHotkeys& m_hotkeys;
    ModifierKeyMonitor& m_modifierKeys;
    Clock m_clock;

    quint64 m_hotkeyRef = 0;
    bool m_hotkeyRefused = false;
    quint64 m_repasteHotkeyRef = 0;
    quint64 m_pttMonitor = 0;
    bool m_pttIsHeld = false;
    Callback m_pttOnPress;
    Callback m_pttOnRelease;
    Callback m_onToggle;
    Callback m_onRepaste;
    CaptureHandler m_captureHandler;
    double m_lastFireTime;
    double m_lastPTTEventTime;
    // The key the installed watch carries.
    int m_pttKeyCode = -1;
    quint64 m_pttModifierFlag = 0;
    // Reads the key's real state once the debounce window of a dropped change has passed.
    QTimer m_pttSettleTimer;
};
