#include "views/settings/SettingsWindow.h"

#include "views/common/SymbolIcons.h"
#include "views/common/WheelGuard.h"
#include "views/settings/SettingsTabPages.h"

#include <QCoreApplication>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int windowMinimumWidth = 880;
constexpr int windowMinimumHeight = 620;

QWidget* createPage(SettingsTab tab, AppState& appState, QWidget* parent)
{
    switch (tab) {
    case SettingsTab::home: return createHomePage(appState, parent);
    case SettingsTab::general: return createGeneralPage(appState, parent);
    case SettingsTab::models: return createModelsPage(appState, parent);
    case SettingsTab::llm: return createLLMPage(appState, parent);
    case SettingsTab::history: return createHistoryPage(appState, parent);
    case SettingsTab::about: return createAboutPage(parent);
    case SettingsTab::account: return createAccountPage(appState, parent);
    }
    return new QWidget(parent);
}

}  // namespace

SettingsWindow::SettingsWindow(AppState& appState, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Murmora Settings"));
    setMinimumSize(windowMinimumWidth, windowMinimumHeight);

    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::North);
    m_tabs->setDocumentMode(true);
    m_tabs->setUsesScrollButtons(false);
    for (SettingsTab tab : allSettingsTabs)
        m_tabs->addTab(createPage(tab, appState, m_tabs), SymbolIcons::icon(symbolName(tab)), title(tab));
    m_tabs->setCurrentIndex(int(rememberedSettingsTab(defaults)));

    // Connected after the starting tab is set: the starting tab is not written back.
    connect(m_tabs, &QTabWidget::currentChanged, this, [&defaults](int index) {
        if (index >= 0 && index < int(allSettingsTabs.size()))
            rememberSettingsTab(defaults, allSettingsTabs[size_t(index)]);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    WheelGuard::protect(*this);

    // The tray menu's keys work in this window too. "Settings..." shows the window that is open,
    // and this is the one; "Quit" ends the program as the menu's item does.
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, this, [this] {
        raise();
        activateWindow();
    });
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

SettingsTab SettingsWindow::currentTab() const
{
    return allSettingsTabs[size_t(m_tabs->currentIndex())];
}

void SettingsWindow::selectTab(SettingsTab tab)
{
    m_tabs->setCurrentIndex(int(tab));
}

QWidget* SettingsWindow::page(SettingsTab tab) const
{
    return m_tabs->widget(int(tab));
}
