#pragma once

#include <QObject>

#include <functional>

class AccessibilityTrust;
class AppState;
class Pasteboard;
class QMenu;
class SystemSettings;
class UpdateService;

// The tray icon's menu: the status line, the permission and model warnings, the last output, the
// record item, the model choice, six switches, the five newest dictations for copying, the update
// notice, "Settings..." and "Quit". It holds no state: populate() builds the items from the
// model's current state, so the menu is rebuilt each time it is about to show. Main thread only.
class MenuBarView : public QObject
{
    Q_OBJECT

public:
    using OpenSettings = std::function<void()>;

    MenuBarView(AppState& appState, UpdateService& updates, AccessibilityTrust& accessibility, Pasteboard& pasteboard,
                SystemSettings& systemSettings, OpenSettings openSettings, QObject* parent = nullptr);

    // The program's menu content, over the shared model, update checker and settings window.
    static MenuBarView& shared();

    // Removes every item of the menu and adds the items for the current state.
    void populate(QMenu& menu);

    // The widest a recent dictation's row is drawn, in device-independent pixels.
    static constexpr int recentRowWidth = 320;

private:
    AppState& m_appState;
    UpdateService& m_updates;
    AccessibilityTrust& m_accessibility;
    Pasteboard& m_pasteboard;
    SystemSettings& m_systemSettings;
    OpenSettings m_openSettings;
};
