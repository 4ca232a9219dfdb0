#include "app/MenuBarItem.h"

#include "models/AppState.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QIcon>

MenuBarItem::MenuBarItem(AppState& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&m_model, &AppState::isRecordingChanged, this, &MenuBarItem::updateLook);
    connect(&m_model, &AppState::isProcessingChanged, this, &MenuBarItem::updateLook);
    connect(&m_menu, &QMenu::aboutToShow, this, [this] { rebuild(m_menu); });
    connect(&m_clickMenu, &QMenu::aboutToShow, this, [this] { rebuild(m_clickMenu); });
    connect(&m_tray, &QSystemTrayIcon::activated, this, &MenuBarItem::openAtPointer);
    updateLook();
    m_tray.setContextMenu(&m_menu);
    // Filled once now as well: a tray host may read the menu before it first opens it.
    rebuild(m_menu);
    m_tray.setToolTip(QStringLiteral("Murmora"));
    m_tray.show();
}

void MenuBarItem::setMenuBuilder(MenuBuilder builder)
{
    m_builder = std::move(builder);
    rebuild(m_menu);
}

void MenuBarItem::buildQuitOnlyMenu(QMenu& menu, AppState&)
{
    QAction* quit = menu.addAction(QStringLiteral("Quit"));
    QObject::connect(quit, &QAction::triggered, QCoreApplication::instance(), &QCoreApplication::quit);
}

QString MenuBarItem::lookName(bool isRecording, bool isProcessing)
{
    if (isRecording)
        return QStringLiteral(":/murmora/icons/mic.fill.svg");
    if (isProcessing)
        return QStringLiteral(":/murmora/icons/waveform.svg");
    return QStringLiteral(":/murmora/icons/mic.svg");
}

void MenuBarItem::updateLook()
{
    m_tray.setIcon(QIcon(lookName(m_model.isRecording(), m_model.isProcessing())));
}

void MenuBarItem::rebuild(QMenu& menu)
{
    menu.clear();
    if (m_builder)
        m_builder(menu, m_model);
}

void MenuBarItem::openAtPointer(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger)
        m_clickMenu.popup(QCursor::pos());
}
