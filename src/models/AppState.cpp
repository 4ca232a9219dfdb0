#include "models/AppState.h"

#include "log/LogFile.h"
#include "models/ApiKeyNames.h"
#include "models/ApiKeyStore.h"
#include "models/KeyFile.h"
#include "models/RecordingIndicator.h"
#include "platform/AccessibilityTrust.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/SystemSounds.h"
#include "platform/UserDefaults.h"
#include "services/backend/BackendAuthEventStream.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace {

constexpr double recordingSoundVolume = 0.3;
// How long start-up waits for the keychain: an unlocked one answers in milliseconds; one that
// takes longer is prompting the user or hung.
constexpr std::chrono::seconds keychainAnswerLimit{3};
// How long quitting waits for the keychain to store the keys last typed: a working one takes
// milliseconds, and the whole quit must stay within 2 s.
constexpr std::chrono::milliseconds keychainQuitLimit{1000};

template <typename T, typename Signal>
void assignAndNotify(AppState* model, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(model->*signal)();
}

}  // namespace

AppState::AppState(UserDefaults& defaults, Keychain& keychain, SystemSounds& sounds, Pasteboard& pasteboard,
                   AccessibilityTrust& accessibility, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_apiKeys(std::make_unique<ApiKeyStore>(keychain, defaults))
    , m_sounds(sounds)
    , m_pasteboard(pasteboard)
    , m_accessibility(accessibility)
    , m_useCloudTranscription(defaults.boolValue(QStringLiteral("useCloudTranscription")).value_or(false))
{
}

AppState::~AppState()
{
    // First, while the whole model still stands for a late keychain answer or sign-in event.
    m_apiKeys.reset();
    if (m_authEvents)
        m_authEvents->close();
    while (!m_ownedServices.empty())
        m_ownedServices.pop_back();
}

AppState& sharedAppState()
{
    static AppState* const instance = [] {
        auto* model = new AppState(UserDefaults::standard(), Keychain::system(), SystemSounds::system(),
                                   Pasteboard::general(), AccessibilityTrust::system());
        if (QCoreApplication* app = QCoreApplication::instance(); app && model->thread() != app->thread())
            model->moveToThread(app->thread());
        return model;
    }();
    return *instance;
}

// ---- Observed fields ----

void AppState::setIsRecording(bool value) { assignAndNotify(this, m_isRecording, value, &AppState::isRecordingChanged); }
void AppState::setIsProcessing(bool value) { assignAndNotify(this, m_isProcessing, value, &AppState::isProcessingChanged); }
void AppState::setIsModelLoaded(bool value) { assignAndNotify(this, m_isModelLoaded, value, &AppState::isModelLoadedChanged); }
void AppState::setIsModelDownloading(bool value)
{
    assignAndNotify(this, m_isModelDownloading, value, &AppState::isModelDownloadingChanged);
}
void AppState::setModelDownloadProgress(double value)
{
    assignAndNotify(this, m_modelDownloadProgress, value, &AppState::modelDownloadProgressChanged);
}
void AppState::setModelLoadFailed(bool value)
{
    assignAndNotify(this, m_modelLoadFailed, value, &AppState::modelLoadFailedChanged);
}
void AppState::setMicPermissionLost(bool value)
{
    assignAndNotify(this, m_micPermissionLost, value, &AppState::micPermissionLostChanged);
}
void AppState::setAccessibilityFallbackActive(bool value)
{
    assignAndNotify(this, m_accessibilityFallbackActive, value, &AppState::accessibilityFallbackActiveChanged);
}
void AppState::setCloudTranscriptionError(const std::optional<QString>& value)
{
    assignAndNotify(this, m_cloudTranscriptionError, value, &AppState::cloudTranscriptionErrorChanged);
}
void AppState::setLastTranscription(const QString& value)
{
    assignAndNotify(this, m_lastTranscription, value, &AppState::lastTranscriptionChanged);
}
void AppState::setTranscriptionHistory(const QList<TranscriptionEntry>& value)
{
    m_transcriptionHistory = value;
    Q_EMIT transcriptionHistoryChanged();
}
void AppState::setCurrentUser(const std::optional<BackendUser>& value)
{
    assignAndNotify(this, m_currentUser, value, &AppState::currentUserChanged);
}
void AppState::setPttHeldStart(const std::optional<QDateTime>& value)
{
    assignAndNotify(this, m_pttHeldStart, value, &AppState::pttHeldStartChanged);
}
void AppState::setPttCancelOnNextStop(bool value)
{
    assignAndNotify(this, m_pttCancelOnNextStop, value, &AppState::pttCancelOnNextStopChanged);
}
void AppState::setSessionChunks(const QStringList& value)
{
    assignAndNotify(this, m_sessionChunks, value, &AppState::sessionChunksChanged);
}
void AppState::setSessionAudioSeconds(double value)
{
    assignAndNotify(this, m_sessionAudioSeconds, value, &AppState::sessionAudioSecondsChanged);
}
void AppState::setIsFinalizingSession(bool value)
{
    assignAndNotify(this, m_isFinalizingSession, value, &AppState::isFinalizingSessionChanged);
}
void AppState::setSessionUsesCloud(bool value)
{
    assignAndNotify(this, m_sessionUsesCloud, value, &AppState::sessionUsesCloudChanged);
}

void AppState::setUseCloudTranscription(bool value)
{
    assignAndNotify(this, m_useCloudTranscription, value, &AppState::useCloudTranscriptionChanged);
    writeValue("useCloudTranscription", value);
    if (!value) {
        // Switching cloud off always reloads the local model, also when one is loaded.
        QTimer::singleShot(0, this, [this] { loadModel(); });
    } else if (!readEnvKey(QStringLiteral("GROQ_API_KEY")).isEmpty()) {
        setIsModelLoaded(true);
    }
}

// ---- Indicator and the end of a dictation ----

void AppState::showIndicator(bool isRecording, bool isProcessing)
{
    if (RecordingIndicator* indicator = floatingIndicator())
        indicator->show(isRecording, isProcessing);
}

void AppState::hideIndicator()
{
    if (RecordingIndicator* indicator = floatingIndicator())
        indicator->hide();
}

void AppState::resetBufferedSession()
{
    m_chunkChain.reset();
    setSessionChunks({});
    setSessionAudioSeconds(0.0);
    setSessionUsesCloud(false);
    setIsProcessing(false);
    setIsFinalizingSession(false);
    hideIndicator();
}

// ---- Settings ----

bool AppState::readSwitch(const char* key, bool defaultValue) const
{
    return m_defaults.boolValue(QLatin1String(key)).value_or(defaultValue);
}

void AppState::writeValue(const char* key, bool value)
{
    m_defaults.set(QLatin1String(key), value);
}

void AppState::writeString(const char* key, const QString& value)
{
    m_defaults.set(QLatin1String(key), value);
}

WhisperModelSize AppState::selectedModel() const
{
    const QString raw = m_defaults.stringValue(QStringLiteral("selectedModel")).value_or(QString());
    return whisperModelSizeFromRaw(raw).value_or(defaultWhisperModelSize);
}
void AppState::setSelectedModel(WhisperModelSize value)
{
    writeString("selectedModel", rawValue(value));
    Q_EMIT selectedModelChanged();
}

bool AppState::hindiMode() const { return readSwitch("hindiMode", false); }
void AppState::setHindiMode(bool value) { writeValue("hindiMode", value); }

bool AppState::autoTypeEnabled() const { return readSwitch("autoTypeEnabled", true); }
void AppState::setAutoTypeEnabled(bool value) { writeValue("autoTypeEnabled", value); }

double AppState::chunkDuration() const
{
    const double value = m_defaults.numberValue(QStringLiteral("chunkDuration")).value_or(0.0);
    return value > 0 ? value : 2.0;
}
void AppState::setChunkDuration(double value) { m_defaults.set(QStringLiteral("chunkDuration"), value); }

float AppState::silenceThreshold() const
{
    const float value = static_cast<float>(m_defaults.numberValue(QStringLiteral("silenceThreshold")).value_or(0.0));
    return value > 0 ? value : 0.04f;
}

bool AppState::llmCleanupEnabled() const { return readSwitch("llmCleanupEnabled", true); }
void AppState::setLlmCleanupEnabled(bool value) { writeValue("llmCleanupEnabled", value); }

bool AppState::smartListsEnabled() const { return readSwitch("smartListsEnabled", true); }
void AppState::setSmartListsEnabled(bool value) { writeValue("smartListsEnabled", value); }

OutputMode AppState::outputMode() const
{
    const QString raw = m_defaults.stringValue(QStringLiteral("outputMode")).value_or(QString());
    return outputModeFromRaw(raw).value_or(defaultOutputMode);
}
void AppState::setOutputMode(OutputMode value) { writeString("outputMode", rawValue(value)); }

bool AppState::soundEnabled() const { return readSwitch("soundEnabled", true); }
void AppState::setSoundEnabled(bool value) { writeValue("soundEnabled", value); }

LLMProvider AppState::selectedLLMProvider() const
{
    const QString raw = m_defaults.stringValue(QStringLiteral("selectedLLMProvider")).value_or(QString());
    return llmProviderFromRaw(raw).value_or(defaultLLMProvider);
}
void AppState::setSelectedLLMProvider(LLMProvider value) { writeString("selectedLLMProvider", rawValue(value)); }

QString AppState::customStyleInstructions() const
{
    return m_defaults.stringValue(QStringLiteral("customStyleInstructions")).value_or(QString());
}
void AppState::setCustomStyleInstructions(const QString& value) { writeString("customStyleInstructions", value); }

QString AppState::customVocabulary() const
{
    return m_defaults.stringValue(QStringLiteral("customVocabulary")).value_or(QString());
}
void AppState::setCustomVocabulary(const QString& value) { writeString("customVocabulary", value); }

bool AppState::smartPunctuationEnabled() const { return readSwitch("smartPunctuationEnabled", true); }
void AppState::setSmartPunctuationEnabled(bool value) { writeValue("smartPunctuationEnabled", value); }

bool AppState::scratchThatEnabled() const { return readSwitch("scratchThatEnabled", true); }
void AppState::setScratchThatEnabled(bool value) { writeValue("scratchThatEnabled", value); }

QString AppState::listeningLabel() const
{
    const QString label = m_defaults.stringValue(QStringLiteral("listeningLabel")).value_or(QString());
    return label.isEmpty() ? QStringLiteral("Korvane") : label;
}
void AppState::setListeningLabel(const QString& value) { writeString("listeningLabel", value); }

// ---- API keys ----

void AppState::startLoadingApiKeys()
{
    KeyFile::closeToOthers();
    QStringList storageNames;
    for (const ApiKeyNames& names : apiKeyTable)
        storageNames << QString::fromLatin1(names.storageName);
    const auto announce = [this] { QMetaObject::invokeMethod(this, &AppState::apiKeysChanged, Qt::QueuedConnection); };
    m_apiKeys->load(storageNames, announce);
}

void AppState::waitForApiKeys()
{
    if (!m_apiKeys->waitForLoad(keychainAnswerLimit))
        logToFile(QStringLiteral("Keychain did not answer within %1s — stored API keys unavailable until it does")
                      .arg(keychainAnswerLimit.count()));
}

void AppState::loadApiKeys()
{
    startLoadingApiKeys();
    waitForApiKeys();
}

void AppState::storeApiKeysBeforeQuit()
{
    if (!m_apiKeys->finishWrites(keychainQuitLimit))
        logToFile(QStringLiteral("Keychain: quit before it stored the API keys last typed — they may be lost"));
}

QString AppState::readEnvKey(const QString& keyName) const
{
    const QString storageName = apiKeyStorageName(keyName);
    if (const QString stored = m_apiKeys->item(storageName); !stored.isEmpty())
        return stored;
    if (const std::optional<QString> legacy = m_defaults.stringValue(storageName); legacy && !legacy->isEmpty())
        return *legacy;
    return KeyFile::readKey(keyName);
}

QString AppState::apiKey(LLMProvider provider) const
{
    return readEnvKey(apiKeyName(provider));
}

void AppState::setApiKey(LLMProvider provider, const QString& key)
{
    m_apiKeys->store(apiKeyStorageName(apiKeyName(provider)), key);
}

LLMProviderKeys AppState::allAPIKeys() const
{
    LLMProviderKeys keys;
    for (LLMProvider provider : allLLMProviders)
        keys[provider] = apiKey(provider);
    return keys;
}

bool AppState::hasAnyLLMKey() const
{
    for (LLMProvider provider : allLLMProviders) {
        if (!apiKey(provider).isEmpty())
            return true;
    }
    return false;
}

// ---- Sounds ----

void AppState::playRecordingSound(const QString& name)
{
    if (!soundEnabled())
        return;
    if (m_sounds.play(name, recordingSoundVolume))
        logToFile(QStringLiteral("Sound played: ") + name + QStringLiteral(" (vol 0.3)"));
}
