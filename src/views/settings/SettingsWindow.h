#pragma once

#include "views/settings/SettingsTab.h"

#include <QWidget>

class AppState;
class QTabWidget;
class UserDefaults;

// The settings window: "Murmora Settings", one tab per SettingsTab along the top, each with its
// symbol and title. It starts on the remembered tab; every tab the user picks afterwards is
// remembered. Below its usual minimum size, on a small screen, the pages scroll. Main thread
// only.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(AppState& appState, UserDefaults& defaults, QWidget* parent = nullptr);

    SettingsTab currentTab() const;
    // Selects a tab as a click on the tab bar does (and so remembers it).
    void selectTab(SettingsTab tab);
    QWidget* page(SettingsTab tab) const;
    QTabWidget* tabs() const { return m_tabs; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showTabSymbols();

    QTabWidget* m_tabs = nullptr;
    QList<QWidget*> m_pages;
};
