#pragma once

#include "app/MenuBarItem.h"
#include "views/update/UpdateAlertBox.h"

#include <QObject>

#include <memory>

class AppState;

// The running program: the launch steps, the tray item and the start-up task that runs the
// model's setup off the main thread. Created once, on the main thread, after the application.
class MurmoraApp : public QObject
{
    Q_OBJECT
public:
    explicit MurmoraApp(QObject* parent = nullptr);
    ~MurmoraApp() override;

    MenuBarItem& menuBarItem() { return *m_menuBarItem; }

private:
    UpdateAlertBox m_updateAlert;
    std::unique_ptr<MenuBarItem> m_menuBarItem;
};

// The start-up task's steps: setup, then the first-run window while the first run has not been
// completed. Runs off the main thread and returns once setup has.
void runStartupTask();
