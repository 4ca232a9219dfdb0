#pragma once

#include <QObject>
#include <QPointer>

class AppState;
class SettingsWindow;
class UserDefaults;

// Owns the settings window that the menu opens. Main thread only.
class SettingsWindowManager : public QObject
{
    Q_OBJECT

public:
    SettingsWindowManager(AppState& appState, UserDefaults& defaults, QObject* parent = nullptr);
    ~SettingsWindowManager() override;

    // The program's manager, over sharedAppState() and the standard store; created on first use.
    static SettingsWindowManager& shared();

    // Brings the window to the front when it is on screen; otherwise builds a new one (on the
    // remembered tab), centres it on the pointer's screen and shows it. A closed window is never
    // shown again.
    void open();

    // The window built last, or none once it was closed.
    SettingsWindow* window() const;

private:
    AppState& m_appState;
    UserDefaults& m_defaults;
    QPointer<SettingsWindow> m_window;
};
