#include "views/settings/SettingsWindow.h"

#include "views/common/ScrollingColumn.h"
#include "views/common/SymbolIcons.h"
#include "views/common/WheelGuard.h"
#include "views/common/WindowPlacement.h"
#include "views/settings/SettingsTabPages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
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

// A window made smaller than the usual minimum, on a small screen, scrolls the page rather than
// squeezing it below the size its layout needs.
QWidget* scrollingPage(QWidget* page, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(page);
    keepFocusInView(*area);
    return area;
}

}  // namespace

SettingsWindow::SettingsWindow(AppState& appState, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Murmora Settings"));
    // Never larger than the screen it opens on, where the window could not be made to fit.
    QSize minimum(windowMinimumWidth, windowMinimumHeight);
    if (const QSize largest = WindowPlacement::largestSizeOnPointerScreen(*this); !largest.isEmpty())
        minimum = minimum.boundedTo(largest);
    setMinimumSize(minimum);

    m_tabs = new QTabWidget(this);
    m_tabs->setTabPosition(QTabWidget::North);
    m_tabs->setDocumentMode(true);
    // Arrows show only where the window is narrower than its tabs, on a small screen.
    m_tabs->setUsesScrollButtons(true);
    for (SettingsTab tab : allSettingsTabs) {
        QWidget* page = createPage(tab, appState, m_tabs);
        m_pages << page;
        m_tabs->addTab(scrollingPage(page, m_tabs), title(tab));
    }
    showTabSymbols();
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
    return m_pages.value(int(tab));
}

void SettingsWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_tabs)
        showTabSymbols();
}

void SettingsWindow::showTabSymbols()
{
    // In the tab titles' colour: the bundled symbols are black, unreadable on a dark tab bar.
    const QColor ink = m_tabs->tabBar()->palette().color(QPalette::Active, m_tabs->tabBar()->foregroundRole());
    for (SettingsTab tab : allSettingsTabs)
        m_tabs->setTabIcon(int(tab), SymbolIcons::icon(symbolName(tab), ink));
}
