#include "views/settings/SettingsWindowManager.h"

#include "models/AppState.h"
#include "platform/UserDefaults.h"
#include "views/common/WindowPlacement.h"
#include "views/settings/SettingsWindow.h"

namespace {

// The window starts smaller than the content's minimum and grows to it when laid out.
constexpr int initialWidth = 560;
constexpr int initialHeight = 520;

}  // namespace

SettingsWindowManager::SettingsWindowManager(AppState& appState, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_appState(appState)
    , m_defaults(defaults)
{
}

SettingsWindowManager::~SettingsWindowManager()
{
    delete m_window.data();
}

SettingsWindowManager& SettingsWindowManager::shared()
{
    static SettingsWindowManager* const instance =
        new SettingsWindowManager(sharedAppState(), UserDefaults::standard());
    return *instance;
}

SettingsWindow* SettingsWindowManager::window() const
{
    return m_window;
}

void SettingsWindowManager::open()
{
    if (m_window && m_window->isVisible() && !m_window->isMinimized()) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    auto* window = new SettingsWindow(m_appState, m_defaults);
    // A closed window is never shown again, so closing releases it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(initialWidth, initialHeight);
    WindowPlacement::centreOnPointerScreen(*window);
    window->show();
    window->raise();
    window->activateWindow();
    m_window = window;
}
