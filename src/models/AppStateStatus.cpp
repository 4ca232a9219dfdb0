#include "models/AppState.h"

#include "platform/AccessibilityTrust.h"
#include "services/desktop/HotkeyService.h"

#include <cmath>

QString AppState::statusText() const
{
    const bool cloud = m_useCloudTranscription;
    if (m_micPermissionLost)
        return QStringLiteral("Mic access revoked — fix in your desktop's Sound settings");
    if (m_modelLoadFailed && !cloud) {
        return m_modelStoreHeldElsewhere ? QStringLiteral("Another Murmora process holds the model store — Retry below")
                                         : QStringLiteral("Model download failed — Retry below");
    }
    if (m_accessibilityFallbackActive && autoTypeEnabled() && !m_accessibility.isProcessTrusted())
        return QStringLiteral("Text copied to clipboard — auto-type needs XTest keyboard control");
    if (m_isModelDownloading) {
        const auto percent = static_cast<long long>(std::floor(m_modelDownloadProgress * 100));
        return QStringLiteral("Downloading model (%1%)...").arg(percent);
    }
    if (cloud && readEnvKey(QStringLiteral("GROQ_API_KEY")).isEmpty())
        return QStringLiteral("Set Groq API key in Settings");
    if (cloud && m_cloudTranscriptionError)
        return *m_cloudTranscriptionError;
    if (cloud && m_isRecording)
        return QStringLiteral("Listening (Cloud)...");
    if (!cloud && !m_isModelLoaded)
        return QStringLiteral("Loading model...");
    if (!cloud && m_isRecording)
        return QStringLiteral("Listening...");
    if (m_isProcessing)
        return QStringLiteral("Transcribing...");
    const QString ready = cloud ? QStringLiteral("Ready (Cloud) — ") : QStringLiteral("Ready — ");
    HotkeyService* hotkeys = hotkeyService();
    if (!hotkeys)
        return ready + QStringLiteral("Super+D to start");
    // A combination another program owns never reaches us: offering it would promise a dead key.
    if (hotkeys->isHotkeyRefused())
        return ready + hotkeyDisplayString() + QStringLiteral(" is taken; choose another in Settings → General");
    return ready + hotkeyDisplayString() + QStringLiteral(" to start");
}
