#include "models/AppState.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/AccessibilityTrust.h"
#include "platform/NotificationCenter.h"
#include "services/backend/SupabaseService.h"
#include "services/capture/AudioCaptureService.h"
#include "services/cleanup/LLMCleanupService.h"
#include "services/cloud/GroqTranscriptionService.h"
#include "services/desktop/AutoTypeService.h"
#include "services/text/SmartPunctuationService.h"
#include "services/text/UnicodeText.h"

#include <QtConcurrent>

#include <exception>

namespace {

constexpr qsizetype historyLimit = 100;
constexpr int minimumWordsForLanguageModel = 3;
constexpr int cleanupMaxTokens = 1024;
// A clean-up answer shorter than this share of the dictation is taken for a cut-off answer.
constexpr double truncationRatio = 0.6;

const QString groqEngine = QStringLiteral("groq");
const QString localEngine = QStringLiteral("local");

int wordCount(const QString& text)
{
    return int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

QString currentErrorText()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

// What a recogniser made of a cloud dictation's recording: a text, or the error's description.
struct AppState::CloudResult
{
    std::optional<QString> text;
    QString error;
};

// The text a buffered finishing delivers, with what the timing line and the backend row report.
struct AppState::BufferedOutput
{
    QString raw;
    double seconds = 0.0;
    QString output;
    int cleanupMs = 0;
    std::optional<QString> modelLabel;
};

SupabaseService& AppState::backend() const
{
    return SupabaseService::shared();
}

void AppState::failCloudSession(const QString& error)
{
    setCloudTranscriptionError(error);
    // The status line is seen only in the tray; the user is usually looking at another window.
    notificationCenter().postWhenAuthorized(QStringLiteral("cloud-failed"), QStringLiteral("Murmora"), error);
    resetBufferedSession();
}

QFuture<void> AppState::finalizeCloudSession(std::optional<CloudSession> session, QDateTime stopStartedAt)
{
    if (!session) {
        failCloudSession(QStringLiteral("Cloud audio capture failed. Try again or switch Cloud off."));
        return QtFuture::makeReadyFuture();
    }
    if (session->exceededLimit) {
        logToFile(QStringLiteral("SESSION: cloud rejected — recording exceeded 5-minute memory cap"));
        failCloudSession(
            QStringLiteral("Cloud recordings are limited to 5 minutes. Switch Cloud off for longer dictation."));
        return QtFuture::makeReadyFuture();
    }
    if (session->samples.empty())
        return finalizeBufferedSession(stopStartedAt, 0, groqEngine);

    const QDateTime t0 = now();
    auto samples = std::make_shared<const Samples>(std::move(session->samples));
    const double duration = double(samples->size()) / AudioCaptureService::targetSampleRate;
    const QString key = readEnvKey(QStringLiteral("GROQ_API_KEY"));
    const std::optional<QString> language = hindiMode() ? std::optional<QString>(QStringLiteral("hi")) : std::nullopt;
    GroqTranscriptionService* groq = groqTranscriptionService();

    return QtConcurrent::run([groq, samples, key, language] {
               CloudResult result;
               if (!groq) {
                   result.text = QString();  // no cloud service: an empty result
                   return result;
               }
               try {
                   result.text = groq->transcribe(*samples, key, language);
               } catch (...) {
                   result.error = currentErrorText();
               }
               return result;
           })
        .then(this,
              [this, samples, duration, t0, stopStartedAt](const CloudResult& result) {
                  return finishCloudResult(result, samples, duration, t0, stopStartedAt);
              })
        .unwrap();
}

QFuture<void> AppState::finishCloudResult(const CloudResult& result, std::shared_ptr<const Samples> samples,
                                          double duration, QDateTime t0, QDateTime stopStartedAt)
{
    if (result.text) {
        appendSessionChunk(*result.text, duration);
        return finalizeBufferedSession(stopStartedAt, int(t0.msecsTo(now())), groqEngine);
    }
    logToFile(QStringLiteral("Groq transcription failed: ") + outsideText(result.error));
    if (!hasLoadedLocalModel()) {
        failCloudSession(QStringLiteral(
            "Cloud transcription failed. Check your connection or switch Cloud off after the local model loads."));
        return QtFuture::makeReadyFuture();
    }

    logToFile(QStringLiteral("Groq fallback — transcribing the retained recording with the local model (%1 samples)")
                  .arg(qulonglong(samples->size())));
    const QString language = hindiMode() ? QStringLiteral("hi") : QStringLiteral("en");
    const AppState* self = this;
    return QtConcurrent::run(&recognitionThreads(), [self, samples, language] {
               CloudResult local;
               try {
                   local.text = self->recognizeOnDevice(*samples, language);
               } catch (...) {
                   local.error = currentErrorText();
               }
               return local;
           })
        .then(this,
              [this, duration, t0, stopStartedAt](const CloudResult& local) {
                  if (local.text) {
                      appendSessionChunk(*local.text, duration);
                      return finalizeBufferedSession(stopStartedAt, int(t0.msecsTo(now())), localEngine);
                  }
                  logToFile(QStringLiteral("Groq local fallback failed: ") + outsideText(local.error));
                  failCloudSession(
                      QStringLiteral("Cloud and local transcription both failed. Your document was not changed."));
                  return QtFuture::makeReadyFuture();
              })
        .unwrap();
}

QFuture<void> AppState::finalizeBufferedSession(QDateTime stopStartedAt, int finalChunkMs, QString engine)
{
    setIsProcessing(true);
    BufferedOutput result;
    result.raw = m_sessionChunks.join(QLatin1Char(' ')).trimmed();
    result.seconds = m_sessionAudioSeconds;

    if (result.raw.isEmpty()) {
        logToFile(QStringLiteral("SESSION: stop→pasted %1ms (final-chunk %2ms, cleanup 0ms, chars 0, engine=%3)")
                      .arg(stopStartedAt.msecsTo(now()))
                      .arg(finalChunkMs)
                      .arg(engine));
        resetBufferedSession();
        return QtFuture::makeReadyFuture();
    }

    const QString punctuated = smartPunctuationEnabled() ? SmartPunctuationService::apply(result.raw) : result.raw;
    const bool enoughWords = wordCount(result.raw) >= minimumWordsForLanguageModel;
    LLMCleanupService* languageModel = llmCleanupService();
    const OutputMode mode = outputMode();
    const bool cleanUp = mode == OutputMode::clean && llmCleanupEnabled() && hasAnyLLMKey() && enoughWords;
    const bool summarize = mode == OutputMode::summary && hasAnyLLMKey() && enoughWords;

    if (mode == OutputMode::raw || !languageModel || (!cleanUp && !summarize)) {
        result.output = mode == OutputMode::raw ? result.raw : punctuated;
        deliverOutput(result, stopStartedAt, finalChunkMs, engine);
        return QtFuture::makeReadyFuture();
    }

    const LLMProvider provider = selectedLLMProvider();
    const LLMProviderKeys keys = allAPIKeys();
    const QString instructions = customStyleInstructions();
    const std::optional<QString> language =
        hindiMode() ? QStringLiteral("hi-IN") : QStringLiteral("en-IN");
    const QDateTime t = now();
    const QString raw = result.raw;
    return QtConcurrent::run([languageModel, summarize, raw, provider, keys, instructions, language] {
               return summarize ? languageModel->summarizeWithProvider(raw, provider, keys, language, instructions)
                                : languageModel->cleanWithProvider(raw, provider, keys, instructions, true,
                                                                   cleanupMaxTokens);
           })
        .then(this, [this, result, punctuated, summarize, provider, t, stopStartedAt, finalChunkMs,
                     engine](const QString& answer) mutable {
            result.cleanupMs = int(t.msecsTo(now()));
            if (summarize) {
                // A summary is used as it comes, even empty.
                result.output = answer;
                result.modelLabel = llmModelDisplayName(provider);
            } else {
                const QString cleaned = answer.trimmed();
                const qsizetype cleanedLength = graphemeCount(cleaned);
                const qsizetype rawLength = graphemeCount(result.raw);
                const auto limit = static_cast<qsizetype>(double(rawLength) * truncationRatio);
                if (!cleaned.isEmpty() && cleaned != QLatin1String("[SKIP]") && cleaned != result.raw
                    && cleanedLength >= limit) {
                    result.output = cleaned;
                    result.modelLabel = llmModelDisplayName(provider);
                } else {
                    if (cleanedLength < limit)
                        logToFile(QStringLiteral("SESSION: cleanup %1 vs raw %2 — suspected truncation, using "
                                                 "punctuation fallback")
                                      .arg(cleanedLength)
                                      .arg(rawLength));
                    result.output = punctuated;
                }
            }
            deliverOutput(result, stopStartedAt, finalChunkMs, engine);
        });
}

void AppState::deliverOutput(const BufferedOutput& result, QDateTime stopStartedAt, int finalChunkMs,
                             const QString& engine)
{
    setLastTranscription(result.output);

    TranscriptionEntry entry;
    entry.originalText = result.raw;
    entry.cleanedText = result.output;
    entry.timestamp = now();
    QList<TranscriptionEntry> history = m_transcriptionHistory;
    history.prepend(entry);
    if (history.size() > historyLimit)
        history.resize(historyLimit);
    setTranscriptionHistory(history);
    saveHistory();

    const qsizetype characters = graphemeCount(result.output);
    if (m_currentUser) {
        // The save runs off the main thread and is not waited for; a failure only logs, so it
        // never holds up or changes the paste.
        try {
            backend().saveTranscript(
                result.raw, result.output, hindiMode() ? QStringLiteral("hi-IN") : QStringLiteral("en-IN"),
                engine == groqEngine ? QStringLiteral("groq-whisper-large-v3-turbo")
                                     : QStringLiteral("whisper-") + rawValue(selectedModel()),
                result.modelLabel,
                result.seconds > 0 ? std::optional<qint64>(qint64(result.seconds)) : std::nullopt,
                wordCount(result.output), characters);
        } catch (...) {
            logToFile(QStringLiteral("SESSION: backend save not started — ") + outsideText(currentErrorText()));
        }
    }

    if (autoTypeEnabled()) {
        setAccessibilityFallbackActive(!accessibility().isProcessTrusted());
        if (AutoTypeService* autoType = autoTypeService())
            autoType->pasteText(result.output + QLatin1Char(' '));
    }

    logToFile(QStringLiteral("SESSION: stop→pasted %1ms (final-chunk %2ms, cleanup %3ms, chars %4, engine=%5)")
                  .arg(stopStartedAt.msecsTo(now()))
                  .arg(finalChunkMs)
                  .arg(result.cleanupMs)
                  .arg(characters)
                  .arg(engine));
    resetBufferedSession();
}
