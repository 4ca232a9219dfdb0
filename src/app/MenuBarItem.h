#pragma once

#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class AppState;

// The program's place in the desktop's tray: an icon that shows whether a dictation records
// ("mic.fill"), is being processed ("waveform") or neither ("mic"), and the menu it opens.
// The icons ship with the program, so they show under any icon theme. Main thread only.
class MenuBarItem : public QObject
{
    Q_OBJECT
public:
    // Fills the menu; called on an emptied menu every time the menu is about to show, so the
    // items always reflect the model. The views install theirs with setMenuBuilder().
    using MenuBuilder = std::function<void(QMenu& menu, AppState& model)>;

    explicit MenuBarItem(AppState& model, QObject* parent = nullptr);

    void setMenuBuilder(MenuBuilder builder);
    // The menu until the views provide theirs: Quit alone.
    static void buildQuitOnlyMenu(QMenu& menu, AppState& model);

    // The resource name of the look for the model's state.
    static QString lookName(bool isRecording, bool isProcessing);

    QSystemTrayIcon& trayIcon() { return m_tray; }
    QMenu& menu() { return m_menu; }

private:
    void updateLook();
    void rebuild(QMenu& menu);
    // A left click on the icon: the menu opens where the pointer is, as a right click opens it.
    void openAtPointer(QSystemTrayIcon::ActivationReason reason);

    AppState& m_model;
    // The menu a right click opens: drawn by Qt over an XEmbed tray, handed to the panel over
    // D-Bus by a StatusNotifierItem host.
    QMenu m_menu;
    // The same items for a left click, always drawn by Qt: a panel has no call that opens the
    // exported menu, so the program shows this one itself.
    QMenu m_clickMenu;
    QSystemTrayIcon m_tray;
    MenuBuilder m_builder = &MenuBarItem::buildQuitOnlyMenu;
};
