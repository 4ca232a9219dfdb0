#include "app/MurmoraApp.h"

#include "log/LogFile.h"
#include "app/Onboarding.h"
#include "models/AppState.h"
#include "platform/FocusedTextReader.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/backend/BackendClient.h"
#include "services/backend/SupabaseService.h"
#include "services/update/UpdateService.h"
#include "views/indicator/FloatingIndicatorController.h"
#include "views/menu/MenuBarView.h"
#include "views/onboarding/OnboardingWindow.h"
#include "views/settings/SettingsWindowManager.h"

#include <QCoreApplication>
#include <QThread>

MurmoraApp::MurmoraApp(QObject* parent)
    : QObject(parent)
{
    // URLs opened for the program (such as "murmora://onboarding") change nothing: the program
    // reads no arguments (main), so there is no delegate that would receive them.
    // The accessory activation policy has no counterpart here: a tray program has no taskbar
    // entry while none of its windows is open.
    logToFile(QStringLiteral("App init called"));
    SupabaseService::shared();
    SettingsWindowManager::shared();
    // The alert of the update check that setup starts at its end.
    UpdateService::shared().setAlertPresenter(&m_updateAlert);
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
        // First: the application drops the events still queued at its end, and each one dropped
        // would otherwise run the next step of its dictation or of start-up on the way out.
        sharedAppState().beginQuitting();
        // The application's end waits for the shared pool, where requests to servers that may never
        // answer run: they end now (a dictation's backend save is abandoned; the local history has
        // the dictation), so that Quit ends the program within 2 s. So do the backend's waits for a
        // keychain that does not answer.
        HttpClient::cancelAll();
        BackendClient::abandonKeychainWaits();
        sharedAppState().storeApiKeysBeforeQuit();
        // A settings save the disk refused (full, or read-only) is tried once more on the way out.
        UserDefaults::standard().flush();
    });

    // The paste's check reads the focused field over the accessibility bus; connected now, off this
    // thread, so that the first check is as good as later ones.
    FocusedTextReader::prepareSystem([](const QString& line) { logToFile(line); });

    AppState& model = sharedAppState();
    AppState::StartupDependencies dependencies = AppState::systemStartupDependencies();
    dependencies.floatingIndicator = [] { return std::make_unique<FloatingIndicatorController>(); };
    model.setStartupDependencies(std::move(dependencies));

    QThread* startup = QThread::create(&runStartupTask);
    startup->setObjectName(QStringLiteral("startup"));
    connect(startup, &QThread::finished, startup, &QObject::deleteLater);
    startup->start();

    m_menuBarItem = std::make_unique<MenuBarItem>(model);
    m_menuBarItem->setMenuBuilder([](QMenu& menu, AppState&) { MenuBarView::shared().populate(menu); });
    setFirstRunWindowPresenter([] {
        auto* window = new OnboardingWindow(sharedAppState());
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

MurmoraApp::~MurmoraApp() = default;

void runStartupTask()
{
    logToFile(QStringLiteral("Starting setup..."));
    AppState& model = sharedAppState();
    try {
        model.setup();

        bool loaded = false;
        model.onMainThread([&model, &loaded] { loaded = model.isModelLoaded(); });
        logToFile(QStringLiteral("Setup done. Model loaded: ") + (loaded ? QStringLiteral("true") : QStringLiteral("false")));

        if (!UserDefaults::standard().boolValue(QStringLiteral("hasCompletedOnboarding")).value_or(false))
            QMetaObject::invokeMethod(&model, [] { showOnboarding(); }, Qt::QueuedConnection);
    } catch (const AppState::QuittingBegun&) {
        logToFile(QStringLiteral("Start-up ended: the program is quitting"));
    }
}
