#include "models/AppState.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "models/MistypedSettings.h"
#include "models/RecordingIndicator.h"
#include "models/StartupWaits.h"
#include "platform/AccessibilityTrust.h"
#include "platform/NetworkPathMonitor.h"
#include "services/backend/SupabaseService.h"
#include "services/capture/AudioCaptureService.h"
#include "services/cleanup/LLMCleanupPrompts.h"
#include "services/cleanup/LLMCleanupService.h"
#include "services/cloud/GroqTranscriptionService.h"
#include "services/desktop/AutoTypeService.h"
#include "services/desktop/HotkeyService.h"
#include "services/recognition/ModelStoreBusyError.h"
#include "services/recognition/TranscriptionService.h"
#include "services/update/UpdateService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <exception>

namespace {

constexpr int modelLoadAttempts = 3;
constexpr std::chrono::seconds networkWaitLimit{30};
constexpr std::chrono::seconds retryPauseUnit{5};  // after attempt k: k units

QString trueOrFalse(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isModelStoreBusy(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ModelStoreBusyError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// One wait for a usable network path: resumed exactly once, by the first path report that is
// satisfied or by the time-out, whichever comes first.
struct NetworkWait
{
    std::atomic<bool> resumed{false};
    std::unique_ptr<NetworkPathMonitor> monitor;
    QPromise<bool> promise;

    void resume(bool available)
    {
        if (resumed.exchange(true))
            return;
        if (monitor)
            monitor->cancel();
        promise.addResult(available);
        promise.finish();
    }
};

// Model loads wait for the network, pause between attempts and download for minutes: they run
// here, so that they never hold the shared pool that recognition and requests use. Never
// destroyed, so that the program's end does not wait for a load.
QThreadPool& modelLoadThreads()
{
    static QThreadPool* const pool = new QThreadPool;
    return *pool;
}

}  // namespace

AppState::StartupDependencies AppState::systemStartupDependencies()
{
    StartupDependencies dependencies;
    dependencies.transcriptionService = [] { return std::make_unique<TranscriptionService>(); };
    dependencies.groqTranscriptionService = [] { return std::make_unique<GroqTranscriptionService>(); };
    dependencies.audioService = [] { return std::make_unique<AudioCaptureService>(); };
    dependencies.autoTypeService = [] { return std::make_unique<AutoTypeService>(); };
    dependencies.llmCleanupService = [] {
        return std::make_unique<LLMCleanupService>(LLMCleanupPrompts::baseSystemPrompt(),
                                                   LLMCleanupPrompts::smartListsRule(),
                                                   LLMCleanupPrompts::listsPreDetected());
    };
    dependencies.hotkeyService = [] { return std::make_unique<HotkeyService>(); };
    dependencies.networkPathMonitor = [] { return NetworkPathMonitor::createSystem(); };
    dependencies.backend = &SupabaseService::shared();
    dependencies.updateService = &UpdateService::shared();
    dependencies.waits = &StartupWaits::system();
    return dependencies;
}

void AppState::setStartupDependencies(StartupDependencies dependencies)
{
    m_startup = std::move(dependencies);
}

StartupWaits& AppState::startupWaits() const
{
    return m_startup.waits ? *m_startup.waits : StartupWaits::system();
}

void AppState::onMainThread(const std::function<void()>& work)
{
    stopIfQuitting();
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
    // A loop that ended meanwhile never ran the work: the application dropped it at its end,
    // which released this wait.
    stopIfQuitting();
}

void AppState::stopIfQuitting() const
{
    if (isQuitting())
        throw QuittingBegun();
}

template <typename Service>
Service* AppState::make(const std::function<std::unique_ptr<Service>()>& factory)
{
    if (!factory)
        return nullptr;
    std::shared_ptr<Service> service = factory();
    m_ownedServices.push_back(service);
    return service.get();
}

// ---- Start-up ----

void AppState::setup()
{
    // The steps that run on this thread consult the quitting state here, those on the main
    // thread through onMainThread.
    stopIfQuitting();
    logToFile(QStringLiteral("setup() entered"));
    if (const QStringList mistyped = mistypedSettings(m_defaults); !mistyped.isEmpty())
        logToFile(QStringLiteral("Settings of another type than expected read as their defaults: ") +
                  mistyped.join(QStringLiteral(", ")));
    loadHistory();
    // Not waited for here: the hotkeys, the push-to-talk key and a local model load need no key,
    // and a keyring that prompts or hangs would hold them up by seconds.
    startLoadingApiKeys();

    // Linux has no microphone permission outside sandboxes, so there is nothing to ask for; a
    // capture that cannot start says so at the start of a dictation.
    logToFile(QStringLiteral("Mic permission checked"));

    stopIfQuitting();
    // Services that own timers, sockets or windows are made on the main thread: a QObject's
    // timers run on the thread it belongs to, and this one ends with setup. The capture service
    // moves its own main-thread work there.
    setTranscriptionService(make(m_startup.transcriptionService));
    setGroqTranscriptionService(make(m_startup.groqTranscriptionService));
    setAudioService(make(m_startup.audioService));
    onMainThread([this] { setAutoTypeService(make(m_startup.autoTypeService)); });
    setLLMCleanupService(make(m_startup.llmCleanupService));

    // Not waited for: the keys and the model load need no backend, and one that is slow to
    // answer would hold them up for as long as its request may take. The user follows later.
    // Started on the main thread, where the application that its continuation runs with is
    // known to stand.
    onMainThread([this] { startAuthObserver(); });

    // The capture service calls the handler on the main thread, so it is handed over there.
    onMainThread([this] { connectDeviceChangeHandler(); });

    onMainThread([this] {
        setHotkeyService(make(m_startup.hotkeyService));
        setFloatingIndicator(make(m_startup.floatingIndicator));
        registerHotkeyHandlers();
        // Trust is the display's XTEST extension; X11 has no prompt to show, so the untrusted case
        // only logs: the paste falls back to the clipboard and the status line says why.
        if (accessibility().isProcessTrusted())
            logToFile(QStringLiteral("Accessibility granted"));
        else
            logToFile(QStringLiteral("Accessibility not granted — prompting user"));
    });
    logToFile(QStringLiteral("Services initialized, hotkey registered"));

    bool useCloud = false;
    onMainThread([this, &useCloud] { useCloud = m_useCloudTranscription; });
    // Only cloud mode needs the keychain's answer, and only when the settings or the key file give
    // no Groq key: otherwise the check reports the key as known now, and the model load never
    // waits for a keyring that prompts or hangs.
    if (useCloud && groqApiKey().isEmpty())
        waitForApiKeys();
    const bool hasGroqKey = !readEnvKey(QStringLiteral("GROQ_API_KEY")).isEmpty();
    logToFile(QStringLiteral("Cloud check: useCloud=") + trueOrFalse(useCloud) + QStringLiteral(" groqKey=") +
              (hasGroqKey ? QStringLiteral("SET") : QStringLiteral("EMPTY")));

    if (useCloud && hasGroqKey) {
        onMainThread([this] { setIsModelLoaded(true); });
        logToFile(QStringLiteral("Cloud transcription mode — ready (no local model needed)"));
    } else {
        stopIfQuitting();
        waitForNetwork().waitForFinished();
        stopIfQuitting();
        loadModel().waitForFinished();
        logToFile(QStringLiteral("Model load complete"));
    }

    bool loaded = false;
    onMainThread([this, &loaded] { loaded = m_isModelLoaded; });
    logToFile(QStringLiteral("Setup done. Model loaded: ") + trueOrFalse(loaded));

    if (UpdateService* updates = m_startup.updateService) {
        stopIfQuitting();
        setUpdateService(updates);
        // Runs on its own; setup does not wait for it.
        updates->checkForUpdates(false);
    }
}

QFuture<void> AppState::waitForNetwork()
{
    auto wait = std::make_shared<NetworkWait>();
    wait->promise.start();
    QFuture<void> resumed = wait->promise.future().then(QtFuture::Launch::Sync, [](bool available) {
        logToFile(available ? QStringLiteral("Network available — proceeding with model load")
                            : QStringLiteral("Network timeout (30s) — proceeding anyway (model may be cached)"));
    });

    if (m_startup.networkPathMonitor)
        wait->monitor = m_startup.networkPathMonitor();
    if (wait->monitor) {
        // The monitor holds its handler for as long as it lives, and the wait holds the monitor:
        // the handler holds the wait weakly so that the two never keep each other alive.
        wait->monitor->start([weak = std::weak_ptr<NetworkWait>(wait)](NetworkPathStatus status) {
            if (status != NetworkPathStatus::satisfied)
                return;
            if (const std::shared_ptr<NetworkWait> current = weak.lock())
                current->resume(true);
        });
    }
    // Never cancelled: when it fires after a path was seen it finds the wait resumed.
    startupWaits().runAfter(networkWaitLimit, [wait] { wait->resume(false); });
    return resumed;
}

QFuture<void> AppState::loadModel()
{
    const quint64 generation = ++m_modelLoadGeneration;
    return QtConcurrent::run(&modelLoadThreads(), [this, generation] {
        try {
            runModelLoad(generation);
        } catch (const QuittingBegun&) {
            // The load ends with the program; its future finishes as usual.
        }
    });
}

void AppState::runModelLoad(quint64 generation)
{
    // Loads overlap (start-up, the cloud switch, the menu and the Models tab): only the latest
    // one writes the flags, so they end as it leaves them.
    auto latest = [this, generation] { return generation == m_modelLoadGeneration.load(); };

    logToFile(QStringLiteral("Loading model: ") + rawValue(selectedModel()));
    bool overtaken = false;
    onMainThread([&] {
        overtaken = !latest();
        if (overtaken)
            return;
        setIsModelDownloading(true);
        setIsModelLoaded(false);
        setModelLoadFailed(false);
    });
    if (overtaken)
        return;

    bool storeHeldElsewhere = false;
    for (int attempt = 1; attempt <= modelLoadAttempts; ++attempt) {
        stopIfQuitting();
        try {
            if (TranscriptionService* service = transcriptionService()) {
                service->loadModel(selectedModel(), [this, latest](double fraction) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, latest, fraction] {
                            if (latest())
                                setModelDownloadProgress(fraction);
                        },
                        Qt::QueuedConnection);
                });
            }
            onMainThread([&] {
                overtaken = !latest();
                if (!overtaken)
                    setIsModelLoaded(true);
            });
            if (overtaken)
                return;
            logToFile(QStringLiteral("Model loaded successfully (attempt %1)").arg(attempt));
            break;
        } catch (const QuittingBegun&) {
            throw;
        } catch (...) {
            // A load that fails as the program quits is neither logged nor tried again.
            stopIfQuitting();
            if (!latest())
                return;
            storeHeldElsewhere = isModelStoreBusy(std::current_exception());
            logToFile(QStringLiteral("MODEL LOAD ERROR (attempt %1/%2): ").arg(attempt).arg(modelLoadAttempts) +
                      outsideText(errorText(std::current_exception())));
            if (attempt == modelLoadAttempts)
                break;
            const auto pause = retryPauseUnit * attempt;
            logToFile(QStringLiteral("Retrying model load in %1s...").arg(pause.count()));
            startupWaits().sleep(pause);
            waitForNetwork().waitForFinished();
            if (!latest())
                return;
        }
    }

    onMainThread([&] {
        if (!latest())
            return;
        setIsModelDownloading(false);
        if (!m_isModelLoaded) {
            m_modelStoreHeldElsewhere = storeHeldElsewhere;
            setModelLoadFailed(true);
            logToFile(QStringLiteral("Model load FAILED after all retries — Retry button shown"));
        }
    });
}

namespace {

// Hands the user that a background read found to the model on the main thread, if the model is
// still there. The continuation's context is the application, which outlives every model: with the
// model as context, a read ending after the model has gone would run a continuation whose context
// is lost (Qt asserts on that in a debug build and drops it silently in a release build).
template <typename Function>
QFuture<void> whenUserRead(QFuture<std::optional<BackendUser>> read, AppState* model, Function handle)
{
    return read.then(QCoreApplication::instance(),
                     [model = QPointer<AppState>(model), handle = std::move(handle)](std::optional<BackendUser> user) {
                         if (model)
                             handle(user);
                     });
}

}  // namespace

QFuture<void> AppState::startAuthObserver()
{
    SupabaseService* backend = m_startup.backend;
    if (!backend)
        return QtFuture::makeReadyFuture();
    return whenUserRead(backend->currentUser(), this, [this, backend](const std::optional<BackendUser>& user) {
        setCurrentUser(user);
        // The model keeps the stream for as long as it lives.
        m_authEvents = backend->authStateChanges();
        followAuthEvents(backend, m_authEvents);
    });
}

void AppState::followAuthEvents(SupabaseService* backend, std::shared_ptr<BackendAuthEventStream> events)
{
    // The continuation holds the stream weakly: the stream holds it through its pending promise,
    // and the two would otherwise keep each other alive after the model has gone.
    events->next().then(this, [this, backend, weak = std::weak_ptr(events)](BackendAuthEvent event) {
        whenUserRead(backend->currentUser(), this, [this, event](const std::optional<BackendUser>& user) {
            setCurrentUser(user);
            const QString email = user && user->email ? outsideText(*user->email) : QStringLiteral("nil");
            logToFile(QStringLiteral("AppState: auth state changed (") + backendAuthEventName(event) +
                      QStringLiteral(") — currentUser=") + email);
        });
        if (const std::shared_ptr<BackendAuthEventStream> current = weak.lock())
            followAuthEvents(backend, current);
    });
}
