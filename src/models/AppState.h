#pragma once

#include "models/OutputMode.h"
#include "models/TranscriptionEntry.h"
#include "services/backend/BackendUser.h"
#include "services/cleanup/LLMProvider.h"
#include "services/desktop/PTTKey.h"
#include "services/recognition/WhisperModelSize.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AccessibilityTrust;
class ApiKeyStore;
class Keychain;
class NotificationCenter;
class Pasteboard;
class SystemSounds;
class UserDefaults;
class RecordingIndicator;
class AudioCaptureService;
class HotkeyService;
class TranscriptionService;
class GroqTranscriptionService;
class AutoTypeService;
class LLMCleanupService;
class SupabaseService;
class UpdateService;
class NetworkPathMonitor;
class StartupWaits;
class SupabaseService;
class BackendAuthEventStream;
class QThreadPool;

// The program's one application model: the status flags the menu and the windows show, the last
// output and the local history, the running dictation, one reference to each dictation service,
// and the settings, read from the user-defaults store at every use.
//
// Lives on the main thread. Observed fields are properties whose setters notify only on a change
// (the history always notifies); the settings accessors notify nothing. The settings accessors,
// the key resolution and playRecordingSound() may be called from any thread.
class AppState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool isModelLoaded READ isModelLoaded WRITE setIsModelLoaded NOTIFY isModelLoadedChanged)
    Q_PROPERTY(bool isModelDownloading READ isModelDownloading WRITE setIsModelDownloading NOTIFY
                   isModelDownloadingChanged)
    Q_PROPERTY(double modelDownloadProgress READ modelDownloadProgress WRITE setModelDownloadProgress NOTIFY
                   modelDownloadProgressChanged)
    Q_PROPERTY(bool modelLoadFailed READ modelLoadFailed WRITE setModelLoadFailed NOTIFY modelLoadFailedChanged)
    Q_PROPERTY(bool micPermissionLost READ micPermissionLost NOTIFY micPermissionLostChanged)
    Q_PROPERTY(bool accessibilityFallbackActive READ accessibilityFallbackActive WRITE
                   setAccessibilityFallbackActive NOTIFY accessibilityFallbackActiveChanged)
    Q_PROPERTY(QString lastTranscription READ lastTranscription WRITE setLastTranscription NOTIFY
                   lastTranscriptionChanged)
    Q_PROPERTY(bool isFinalizingSession READ isFinalizingSession NOTIFY isFinalizingSessionChanged)
    Q_PROPERTY(bool useCloudTranscription READ useCloudTranscription WRITE setUseCloudTranscription NOTIFY
                   useCloudTranscriptionChanged)

public:
    using Samples = std::vector<float>;

    // The whole-dictation audio that the capture service kept for a cloud dictation.
    struct CloudSession
    {
        Samples samples;
        bool exceededLimit = false;
    };

    // Reads the stored cloud-transcription switch; every other field starts at its initial value.
    AppState(UserDefaults& defaults, Keychain& keychain, SystemSounds& sounds, Pasteboard& pasteboard,
             AccessibilityTrust& accessibility, QObject* parent = nullptr);
    ~AppState() override;

    // ---- Observed status fields ----
    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }
    bool isModelLoaded() const { return m_isModelLoaded; }
    void setIsModelLoaded(bool value);
    bool isModelDownloading() const { return m_isModelDownloading; }
    void setIsModelDownloading(bool value);
    double modelDownloadProgress() const { return m_modelDownloadProgress; }
    void setModelDownloadProgress(double value);
    bool modelLoadFailed() const { return m_modelLoadFailed; }
    void setModelLoadFailed(bool value);
    // Whether the failed load's last attempt found the model store held by another Murmora
    // process. Set before modelLoadFailed, whose signal tells of it.
    bool modelStoreHeldElsewhere() const { return m_modelStoreHeldElsewhere; }
    bool micPermissionLost() const { return m_micPermissionLost; }
    bool accessibilityFallbackActive() const { return m_accessibilityFallbackActive; }
    void setAccessibilityFallbackActive(bool value);
    std::optional<QString> cloudTranscriptionError() const { return m_cloudTranscriptionError; }
    void setCloudTranscriptionError(const std::optional<QString>& value);
    QString lastTranscription() const { return m_lastTranscription; }
    void setLastTranscription(const QString& value);
    const QList<TranscriptionEntry>& transcriptionHistory() const { return m_transcriptionHistory; }
    // Always notifies, also when the list is unchanged.
    void setTranscriptionHistory(const QList<TranscriptionEntry>& value);

    // The signed-in backend user, kept current by the sign-in observer.
    std::optional<BackendUser> currentUser() const { return m_currentUser; }
    void setCurrentUser(const std::optional<BackendUser>& value);

    // ---- Session fields (written only by the dictation control) ----
    std::optional<QDateTime> pttHeldStart() const { return m_pttHeldStart; }
    bool pttCancelOnNextStop() const { return m_pttCancelOnNextStop; }
    const QStringList& sessionChunks() const { return m_sessionChunks; }
    double sessionAudioSeconds() const { return m_sessionAudioSeconds; }
    bool isFinalizingSession() const { return m_isFinalizingSession; }
    bool sessionUsesCloud() const { return m_sessionUsesCloud; }
    bool hasChunkChain() const { return m_chunkChain.has_value(); }

    // ---- Cloud transcription: stored, observed, written back to its setting on every set ----
    bool useCloudTranscription() const { return m_useCloudTranscription; }
    // Main thread. Switching off always asks for a model load; switching on with a Groq key set
    // marks the model as ready.
    void setUseCloudTranscription(bool value);

    // ---- Service references: absent until start-up creates them, then kept for the run ----
    AudioCaptureService* audioService() const { return m_audioService.load(); }
    void setAudioService(AudioCaptureService* service) { m_audioService.store(service); }
    TranscriptionService* transcriptionService() const { return m_transcriptionService.load(); }
    // Start-up sets it off the main thread; main-thread receivers of the signal get it queued.
    void setTranscriptionService(TranscriptionService* service)
    {
        m_transcriptionService.store(service);
        Q_EMIT transcriptionServiceChanged();
    }
    GroqTranscriptionService* groqTranscriptionService() const { return m_groqTranscriptionService.load(); }
    void setGroqTranscriptionService(GroqTranscriptionService* service) { m_groqTranscriptionService.store(service); }
    AutoTypeService* autoTypeService() const { return m_autoTypeService.load(); }
    void setAutoTypeService(AutoTypeService* service) { m_autoTypeService.store(service); }
    HotkeyService* hotkeyService() const { return m_hotkeyService.load(); }
    void setHotkeyService(HotkeyService* service) { m_hotkeyService.store(service); }
    RecordingIndicator* floatingIndicator() const { return m_floatingIndicator.load(); }
    void setFloatingIndicator(RecordingIndicator* indicator) { m_floatingIndicator.store(indicator); }
    LLMCleanupService* llmCleanupService() const { return m_llmCleanupService.load(); }
    void setLLMCleanupService(LLMCleanupService* service) { m_llmCleanupService.store(service); }
    UpdateService* updateService() const { return m_updateService.load(); }
    void setUpdateService(UpdateService* service) { m_updateService.store(service); }

    // ---- Settings (read at every use; nothing is cached) ----
    WhisperModelSize selectedModel() const;
    void setSelectedModel(WhisperModelSize value);
    bool hindiMode() const;
    void setHindiMode(bool value);
    bool autoTypeEnabled() const;
    void setAutoTypeEnabled(bool value);
    double chunkDuration() const;
    void setChunkDuration(double value);
    float silenceThreshold() const;  // read only: the Models tab writes the setting itself
    bool llmCleanupEnabled() const;
    void setLlmCleanupEnabled(bool value);
    bool smartListsEnabled() const;
    void setSmartListsEnabled(bool value);
    OutputMode outputMode() const;
    void setOutputMode(OutputMode value);
    bool soundEnabled() const;
    void setSoundEnabled(bool value);
    PTTKey pttKey() const;
    // Stores the key and moves the push-to-talk monitor to it once the hotkey service exists.
    void setPttKey(PTTKey value);
    LLMProvider selectedLLMProvider() const;
    void setSelectedLLMProvider(LLMProvider value);
    QString customStyleInstructions() const;
    void setCustomStyleInstructions(const QString& value);
    QString customVocabulary() const;
    void setCustomVocabulary(const QString& value);
    bool smartPunctuationEnabled() const;
    void setSmartPunctuationEnabled(bool value);
    bool scratchThatEnabled() const;
    void setScratchThatEnabled(bool value);
    QString listeningLabel() const;
    void setListeningLabel(const QString& value);

    // ---- API keys ----
    // The keychain is never consulted here: its items are held in memory, read once at setup and
    // written back off the main thread, so no key access waits on a keyring.

    // Starts reading the seven keychain items into memory and returns; setup() does it first of
    // all. Emits apiKeysChanged() on the main thread when the items read change a key. Afterwards,
    // off the calling thread, a key left in the user-defaults store moves to the keychain
    // (ApiKeyStore::load).
    void startLoadingApiKeys();
    // Blocks the calling thread until the keychain has answered the read or for at most a few
    // seconds: a keychain that stays silent leaves the items absent (logged) until it answers.
    void waitForApiKeys();
    // Both, for a caller that needs the items now.
    void loadApiKeys();
    // At quit: gives the keychain a short while to store the keys last typed (logged when it
    // does not), so that the quit still ends within its bound.
    void storeApiKeysBeforeQuit();
    // The key of a key name ("GROQ_API_KEY"): the keychain item, else a value left under its
    // storage name in the user-defaults store, else the key file. Empty when none is set.
    QString readEnvKey(const QString& keyName) const;
    QString apiKey(LLMProvider provider) const;
    // Takes the text untrimmed at once and stores it in the keychain in the background (empty
    // deletes the item); any value left under the storage name in the user-defaults store goes
    // once the keychain holds the key. A failed keychain write is logged and the key stays in use
    // for this run.
    void setApiKey(LLMProvider provider, const QString& key);
    QString groqApiKey() const { return apiKey(LLMProvider::groq); }
    void setGroqApiKey(const QString& key) { setApiKey(LLMProvider::groq, key); }
    QString openRouterApiKey() const { return apiKey(LLMProvider::openRouter); }
    void setOpenRouterApiKey(const QString& key) { setApiKey(LLMProvider::openRouter, key); }
    QString claudeApiKey() const { return apiKey(LLMProvider::claude); }
    void setClaudeApiKey(const QString& key) { setApiKey(LLMProvider::claude, key); }
    QString openAIApiKey() const { return apiKey(LLMProvider::openAI); }
    void setOpenAIApiKey(const QString& key) { setApiKey(LLMProvider::openAI, key); }
    QString geminiApiKey() const { return apiKey(LLMProvider::gemini); }
    void setGeminiApiKey(const QString& key) { setApiKey(LLMProvider::gemini, key); }
    QString moonshotApiKey() const { return apiKey(LLMProvider::moonshot); }
    void setMoonshotApiKey(const QString& key) { setApiKey(LLMProvider::moonshot, key); }
    QString deepSeekApiKey() const { return apiKey(LLMProvider::deepSeek); }
    void setDeepSeekApiKey(const QString& key) { setApiKey(LLMProvider::deepSeek, key); }
    // All seven providers, empty keys included.
    LLMProviderKeys allAPIKeys() const;
    bool hasAnyLLMKey() const;

    // Plays "Tink" or "Pop" at volume 0.3 when sounds are on.
    void playRecordingSound(const QString& name);

    // ---- Quitting ----
    // Once the program has begun to quit, neither a step of a dictation nor one of start-up runs:
    // what was recorded but not finished is not pasted, and a recognition in progress is left to
    // the end of the process. Begun once, on the main thread, as the event loop ends; read on any
    // thread.
    void beginQuitting() { m_quitting = true; }
    bool isQuitting() const { return m_quitting.load(); }
    // What a start-up step throws once quitting has begun.
    struct QuittingBegun
    {
    };

    // ---- Start-up ----
    // What setup() creates and waits with: the program passes the desktop's, tests their own. A
    // factory left empty means that service is never created (callers do without it).
    struct StartupDependencies
    {
        std::function<std::unique_ptr<TranscriptionService>()> transcriptionService;
        std::function<std::unique_ptr<GroqTranscriptionService>()> groqTranscriptionService;
        std::function<std::unique_ptr<AudioCaptureService>()> audioService;
        std::function<std::unique_ptr<LLMCleanupService>()> llmCleanupService;
        // Called on the main thread: these objects run their timers and windows there.
        std::function<std::unique_ptr<AutoTypeService>()> autoTypeService;
        std::function<std::unique_ptr<HotkeyService>()> hotkeyService;
        std::function<std::unique_ptr<RecordingIndicator>()> floatingIndicator;
        // A fresh monitor for each network wait.
        std::function<std::unique_ptr<NetworkPathMonitor>()> networkPathMonitor;
        SupabaseService* backend = nullptr;        // the sign-in state; none: signed out
        UpdateService* updateService = nullptr;    // checked at the end of setup; none: no check
        StartupWaits* waits = nullptr;             // none: real time
    };
    // The desktop's services, the shared backend and update services, real time. The floating
    // indicator belongs to the views, which add it.
    static StartupDependencies systemStartupDependencies();
    // Before setup() and before any model load.
    void setStartupDependencies(StartupDependencies dependencies);

    // Loads the history, creates the services, starts the sign-in observer, registers the keys,
    // makes recognition ready (cloud, or a network wait and the model load) and starts the
    // update check, logging each step. Blocks until done: call it once, off the main thread,
    // while the main thread runs its event loop (several steps run there). Never fails, but
    // ends with QuittingBegun once the program is quitting.
    void setup();
    // Runs the work on the main thread and waits for it (at once when already there). Throws
    // QuittingBegun, without running the work, once the program is quitting: the main thread
    // then runs no more events, and start-up ends where it is.
    void onMainThread(const std::function<void()>& work);
    // Finishes when the network path monitor reports a usable path, or after 30 s, whichever
    // comes first; logs which. Call it on any thread.
    QFuture<void> waitForNetwork();
    // Loads the selected on-device model (three attempts, 5 s and 10 s apart, each retry after a
    // network wait) and keeps the model flags current; never fails. Call it on any thread; the
    // future finishes once the load has ended and its flags are set (continue with
    // QFuture::then on the main thread, never wait for it there). When loads overlap, the latest
    // one alone sets the flags.
    virtual QFuture<void> loadModel();
    // Reads the signed-in user into currentUser and follows the backend's sign-in events for the
    // rest of the run (each one reads the user again and logs the change). The future finishes
    // once the user is read and the events are followed. Call it on any thread.
    QFuture<void> startAuthObserver();

    // ---- Status line ----
    QString statusText() const;

    // ---- Local history ----
    // Safe to call off the main thread (start-up does); the loaded list is published on the main
    // thread.
    void loadHistory();
    void saveHistory();
    void clearHistory();
    void repasteLastDictation();

    // ---- Dictation control (main thread) ----
    void startRecording();
    void stopRecording();
    // The toggle hotkey and the menu's record item.
    void toggleRecording();
    void handlePTTPress();
    void handlePTTRelease();
    // While recording, the capture reconnects in the background; when that fails the dictation
    // ends with what was recorded, and the user is told.
    void handleDeviceChanged();
    // The capture got no sound for more than 2 s: the dictation ends with what was recorded.
    void handleInputStopped();

    // Start-up hands the dictation's handlers to the services once they exist. The device change
    // and the input's stop run at once on the main thread; each key queues its step as a task of
    // its own. A handler does nothing once the model is gone.
    void connectDeviceChangeHandler();
    void registerHotkeyHandlers();

Q_SIGNALS:
    void isRecordingChanged();
    void isProcessingChanged();
    void isModelLoadedChanged();
    void isModelDownloadingChanged();
    void modelDownloadProgressChanged();
    void modelLoadFailedChanged();
    void micPermissionLostChanged();
    void accessibilityFallbackActiveChanged();
    void cloudTranscriptionErrorChanged();
    void lastTranscriptionChanged();
    void transcriptionHistoryChanged();
    void pttHeldStartChanged();
    void pttCancelOnNextStopChanged();
    void sessionChunksChanged();
    void sessionAudioSecondsChanged();
    void isFinalizingSessionChanged();
    void sessionUsesCloudChanged();
    void useCloudTranscriptionChanged();
    void transcriptionServiceChanged();
    void selectedModelChanged();
    void currentUserChanged();
    void apiKeysChanged();

protected:
    // Steps of a dictation that live beside the control; overridable so the control's ordering can
    // be exercised on its own.

    // Recognises one chunk and acts on its text: drops silence and non-speech, carries out a
    // spoken command or appends the text to the dictation buffer. Never fails.
    virtual QFuture<void> processChunk(const Samples& samples, bool isFinalChunk);
    // The two ends of a stopped dictation: a cloud dictation's recording is recognised (falling
    // back to the local model), then the buffer is joined, put in its output form, recorded,
    // saved for a signed-in user and pasted. Each ends in resetBufferedSession(); should one throw
    // or fail anyway, the control resets the dictation itself.
    virtual QFuture<void> finalizeCloudSession(std::optional<CloudSession> session, QDateTime stopStartedAt);
    virtual QFuture<void> finalizeBufferedSession(QDateTime stopStartedAt, int finalChunkMs, QString engine);
    // On-device recognition of a chunk or of a cloud recording; runs off the main thread and
    // throws what the recognition service throws. Tests script the recogniser here.
    virtual QString recognizeOnDevice(const Samples& samples, const QString& language) const;
    // Whether a local model is loaded, so that a failed cloud dictation can fall back to it.
    virtual bool hasLoadedLocalModel() const;
    // The backend that keeps a signed-in user's dictations.
    virtual SupabaseService& backend() const;
    // Linux has no microphone permission outside sandboxes: capture failures report themselves.
    virtual bool isMicrophoneAuthorized() const { return true; }
    virtual QDateTime now() const { return QDateTime::currentDateTimeUtc(); }
    // The desktop's notifications.
    virtual NotificationCenter& notificationCenter() const;

    // Appends a chunk's processing to the serial chain: one chunk at a time, in arrival order.
    void enqueueChunk(const Samples& samples);
    void finishStoppedRecording(std::optional<Samples> remaining, std::optional<CloudSession> cloudSession,
                                QDateTime stopStartedAt);
    void resetBufferedSession();
    void setSessionChunks(const QStringList& value);
    void setSessionAudioSeconds(double value);
    void setIsProcessing(bool value);

    UserDefaults& defaults() const { return m_defaults; }
    AccessibilityTrust& accessibility() const { return m_accessibility; }

private:
    void setIsRecording(bool value);
    void setMicPermissionLost(bool value);
    void setIsFinalizingSession(bool value);
    void setSessionUsesCloud(bool value);
    void setPttHeldStart(const std::optional<QDateTime>& value);
    void setPttCancelOnNextStop(bool value);

    void runStopStep(QDateTime stopStartedAt);
    // Tells the user on the desktop why the capture did not start, at most once a minute.
    void notifyCaptureFailure(const QString& reason);
    // Tells the user on the desktop why the dictation stopped early, once per dictation.
    void notifyCaptureLoss(const QString& reason);
    // Tells the user on the desktop, once per run, that the toggle combination is taken.
    void notifyHotkeyRefused();
    // Ends a dictation whose finishing step threw or failed, so the model never stays finishing.
    void guardFinishing(const std::function<QFuture<void>()>& finishing);

    // Chunk processing: the recognised text of one chunk, acted on (main thread).
    // Where recognizeOnDevice runs: threads that the program's end never waits for.
    static QThreadPool& recognitionThreads();
    struct ChunkResult;
    void actOnChunk(const ChunkResult& result, double duration);
    void sendDocumentKey(quint16 keyCode, bool command, const QString& label);
    void appendSessionChunk(const QString& text, double duration);
    void dropLastSessionChunk();
    void deleteLastBufferedWord();

    // Finishing helpers (main thread).
    // Ends a cloud dictation that delivers nothing: the status line and a desktop notification say why.
    void failCloudSession(const QString& error);
    struct CloudResult;
    QFuture<void> finishCloudResult(const CloudResult& result, std::shared_ptr<const Samples> samples,
                                    double duration, QDateTime t0, QDateTime stopStartedAt);
    struct BufferedOutput;
    void deliverOutput(const BufferedOutput& output, QDateTime stopStartedAt, int finalChunkMs, const QString& engine);

    QString hotkeyDisplayString() const;
    void showIndicator(bool isRecording, bool isProcessing);
    void hideIndicator();

    StartupWaits& startupWaits() const;
    // Throws QuittingBegun once the program is quitting.
    void stopIfQuitting() const;
    template <typename Service>
    Service* make(const std::function<std::unique_ptr<Service>()>& factory);
    void runModelLoad(quint64 generation);
    void followAuthEvents(SupabaseService* backend, std::shared_ptr<BackendAuthEventStream> events);

    bool readSwitch(const char* key, bool defaultValue) const;
    void writeValue(const char* key, bool value);
    void writeString(const char* key, const QString& value);

    UserDefaults& m_defaults;
    std::unique_ptr<ApiKeyStore> m_apiKeys;
    SystemSounds& m_sounds;
    Pasteboard& m_pasteboard;
    AccessibilityTrust& m_accessibility;

    bool m_isRecording = false;
    bool m_isProcessing = false;
    bool m_isModelLoaded = false;
    bool m_isModelDownloading = false;
    double m_modelDownloadProgress = 0.0;
    bool m_modelLoadFailed = false;
    bool m_modelStoreHeldElsewhere = false;
    bool m_micPermissionLost = false;
    bool m_accessibilityFallbackActive = false;
    std::optional<QString> m_cloudTranscriptionError;
    QString m_lastTranscription;
    QList<TranscriptionEntry> m_transcriptionHistory;
    std::optional<QDateTime> m_pttHeldStart;
    bool m_pttCancelOnNextStop = false;
    std::optional<QFuture<void>> m_chunkChain;
    QStringList m_sessionChunks;
    double m_sessionAudioSeconds = 0.0;
    bool m_isFinalizingSession = false;
    bool m_sessionUsesCloud = false;
    // Identifies the dictation whose chunks may still join the chain; a chunk that reaches the
    // main thread after its dictation chose its ending (or after a new start) is dropped.
    quint64 m_chunkGeneration = 0;
    std::optional<QDateTime> m_lastCaptureFailureNotice;
    bool m_captureLossNotified = false;  // the current dictation's early end has been told
    bool m_hotkeyRefusalNotified = false;
    bool m_useCloudTranscription = false;
    std::optional<BackendUser> m_currentUser;

    std::atomic<AudioCaptureService*> m_audioService = nullptr;
    std::atomic<TranscriptionService*> m_transcriptionService = nullptr;
    std::atomic<GroqTranscriptionService*> m_groqTranscriptionService = nullptr;
    std::atomic<AutoTypeService*> m_autoTypeService = nullptr;
    std::atomic<HotkeyService*> m_hotkeyService = nullptr;
    std::atomic<RecordingIndicator*> m_floatingIndicator = nullptr;
    std::atomic<LLMCleanupService*> m_llmCleanupService = nullptr;
    std::atomic<UpdateService*> m_updateService = nullptr;

    StartupDependencies m_startup;
    // Counts started model loads; a load whose number is no longer the latest writes nothing.
    std::atomic<quint64> m_modelLoadGeneration = 0;
    std::atomic<bool> m_quitting = false;
    // The services setup created, in creation order; released in reverse order.
    std::vector<std::shared_ptr<void>> m_ownedServices;
    // The backend's sign-in events this model follows; closed when the model goes.
    std::shared_ptr<BackendAuthEventStream> m_authEvents;
};

// The program's one model, created on first use from any thread and never released. It belongs to
// the main thread whichever thread created it.
AppState& sharedAppState();
