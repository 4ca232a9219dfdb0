#include "app/MenuBarItem.h"

#include "models/AppState.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>

MenuBarItem::MenuBarItem(AppState& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&m_model, &AppState::isRecordingChanged, this, &MenuBarItem::updateLook);
    connect(&m_model, &AppState::isProcessingChanged, this, &MenuBarItem::updateLook);
    connect(&m_menu, &QMenu::aboutToShow, this, &MenuBarItem::rebuildMenu);
    updateLook();
    // Filled once now as well: a tray host may read the menu before it first opens it.
    rebuildMenu();
    m_tray.setContextMenu(&m_menu);
    m_tray.setToolTip(QStringLiteral("Murmora"));
    m_tray.show();
}

void MenuBarItem::setMenuBuilder(MenuBuilder builder)
{
    m_builder = std::move(builder);
    rebuildMenu();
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

void MenuBarItem::rebuildMenu()
{
    m_menu.clear();
    if (m_builder)
        m_builder(m_menu, m_model);
}
