#pragma once

class AppState;
class QWidget;

// One factory per tab of the settings window: each builds that tab's page for a new window.
QWidget* createHomePage(AppState& appState, QWidget* parent);
QWidget* createGeneralPage(AppState& appState, QWidget* parent);
QWidget* createModelsPage(AppState& appState, QWidget* parent);
QWidget* createLLMPage(AppState& appState, QWidget* parent);
QWidget* createHistoryPage(AppState& appState, QWidget* parent);
QWidget* createAboutPage(QWidget* parent);
QWidget* createAccountPage(AppState& appState, QWidget* parent);
