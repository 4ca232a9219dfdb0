#include "views/settings/SettingsTabPages.h"

#include "models/AppState.h"
#include "views/account/AccountTab.h"
#include "views/account/HomeTab.h"
#include "views/settings/AboutTab.h"
#include "views/settings/GeneralTab.h"
#include "views/settings/HistoryTab.h"
#include "views/settings/LLMTab.h"
#include "views/settings/ModelsTab.h"

#include <QWidget>

QWidget* createHomePage(AppState& appState, QWidget* parent)
{
    return new HomeTab(appState, parent);
}

QWidget* createGeneralPage(AppState& appState, QWidget* parent)
{
    return new GeneralTab(appState, parent);
}

QWidget* createModelsPage(AppState& appState, QWidget* parent)
{
    return new ModelsTab(appState, parent);
}

QWidget* createLLMPage(AppState& appState, QWidget* parent)
{
    return new LLMTab(appState, parent);
}

QWidget* createHistoryPage(AppState& appState, QWidget* parent)
{
    return new HistoryTab(appState, Pasteboard::general(), parent);
}

QWidget* createAboutPage(QWidget* parent)
{
    return new AboutTab(UpdateService::shared(), parent);
}

QWidget* createAccountPage(AppState& appState, QWidget* parent)
{
    return new AccountTab(parent);
}
