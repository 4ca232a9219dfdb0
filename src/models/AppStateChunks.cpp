#include "models/AppState.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "models/RecordingIndicator.h"
#include "platform/KeyModifiers.h"
#include "services/capture/AudioCaptureService.h"
#include "services/desktop/AutoTypeService.h"
#include "services/recognition/TranscriptionService.h"
#include "services/text/UnicodeText.h"
#include "services/text/VoiceCommandService.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <cmath>
#include <exception>
#include <iostream>

namespace {

constexpr float silenceRms = 0.005f;

// Lower-cased texts the recogniser produces for non-speech.
const QStringList& hallucinationPhrases()
{
    static const QStringList phrases = {
        QStringLiteral("."),
        QStringLiteral(".."),
        QStringLiteral("..."),
        QStringLiteral("thank you."),
        QStringLiteral("thanks for watching!"),
        QStringLiteral("thank you for watching!"),
        QStringLiteral("bye."),
        QStringLiteral("bye!"),
        QStringLiteral("you"),
        QStringLiteral("thanks."),
        QStringLiteral("thank you"),
        QStringLiteral("thanks for watching."),
        QStringLiteral("subscribe"),
        QStringLiteral("like and subscribe"),
        QStringLiteral("mm."),
        QStringLiteral("hmm."),
        QStringLiteral("mm"),
        QStringLiteral("hmm"),
        QStringLiteral("uh"),
        QStringLiteral("um"),
        QStringLiteral("ah"),
        QStringLiteral("oh"),
    };
    return phrases;
}

bool isWrapped(const QString& text, QChar open, QChar close)
{
    return text.startsWith(open) && text.endsWith(close);
}

// Whether the trimmed recognised text is what the recogniser says for noise, music or silence.
bool isNonSpeech(const QString& trimmed)
{
    if (trimmed.isEmpty())
        return true;
    const QString lower = unicodeLowercased(trimmed);
    return hallucinationPhrases().contains(lower) || isWrapped(lower, u'(', u')') || isWrapped(lower, u'[', u']')
           || isWrapped(lower, u'*', u'*');
}

float rootMeanSquare(const std::vector<float>& samples)
{
    if (samples.empty())
        return 0.0f;
    double sum = 0.0;
    for (float sample : samples)
        sum += double(sample) * double(sample);
    return static_cast<float>(std::sqrt(sum / double(samples.size())));
}

// macOS virtual key codes of the command keys.
constexpr quint16 keyA = 0;
constexpr quint16 keyX = 7;
constexpr quint16 keyC = 8;
constexpr quint16 keyV = 9;
constexpr quint16 keyReturn = 36;

}  // namespace

// What the off-main-thread part of a chunk's processing found.
struct AppState::ChunkResult
{
    enum class Kind { silent, failed, text } kind = Kind::text;
    float rms = 0.0f;
    QString text;   // the recognised text (Kind::text)
    QString error;  // the recognition error (Kind::failed)
};

QThreadPool& AppState::recognitionThreads()
{
    // Not the shared pool, which the application's end waits for: a chunk takes seconds with a
    // large model, and a quit abandons the recognition in progress instead. Never destroyed, for
    // the same reason.
    static QThreadPool* const pool = new QThreadPool;
    return *pool;
}

QString AppState::recognizeOnDevice(const Samples& samples, const QString& language) const
{
    TranscriptionService* service = transcriptionService();
    return service ? service->transcribe(samples, language) : QString();
}

bool AppState::hasLoadedLocalModel() const
{
    TranscriptionService* service = transcriptionService();
    return service && service->recognizer();
}

QFuture<void> AppState::processChunk(const Samples& samples, bool)
{
    const bool wasRecording = m_isRecording;
    setIsProcessing(true);
    if (wasRecording)
        showIndicator(true, true);

    const double duration = double(samples.size()) / AudioCaptureService::targetSampleRate;
    const bool hasService = transcriptionService() != nullptr;
    const QString language = hindiMode() ? QStringLiteral("hi") : QStringLiteral("en");
    auto chunk = std::make_shared<const Samples>(samples);
    const AppState* self = this;

    return QtConcurrent::run(&recognitionThreads(), [self, chunk, hasService, language]() {
               ChunkResult result;
               result.rms = rootMeanSquare(*chunk);
               if (result.rms < silenceRms) {
                   result.kind = ChunkResult::Kind::silent;
                   return result;
               }
               if (!hasService)
                   return result;  // no recogniser: the chunk counts as empty
               try {
                   result.text = self->recognizeOnDevice(*chunk, language);
               } catch (const std::exception& error) {
                   result.kind = ChunkResult::Kind::failed;
                   result.error = QString::fromUtf8(error.what());
               } catch (...) {
                   result.kind = ChunkResult::Kind::failed;
                   result.error = QStringLiteral("unknown error");
               }
               return result;
           })
        .then(this, [this, duration](const ChunkResult& result) { actOnChunk(result, duration); });
}

void AppState::actOnChunk(const ChunkResult& result, double duration)
{
    switch (result.kind) {
    case ChunkResult::Kind::silent:
        logToFile(QStringLiteral("Skipping silence chunk (rms=") + QString::asprintf("%.4f", double(result.rms))
                  + QStringLiteral(", dur=") + QString::asprintf("%.2f", duration) + QStringLiteral("s)"));
        setIsProcessing(false);
        return;
    case ChunkResult::Kind::failed:
        std::cout << "[Murmora] Transcription error: " << result.error.toStdString() << std::endl;
        logToFile(QStringLiteral("Transcription error: ") + outsideText(result.error));
        setIsProcessing(false);
        if (!m_isRecording && !m_isFinalizingSession)
            hideIndicator();
        return;
    case ChunkResult::Kind::text:
        break;
    }

    const QString text = result.text.trimmed();
    if (isNonSpeech(text)) {
        setIsProcessing(false);
        return;
    }

    const VoiceCommand command = scratchThatEnabled() ? VoiceCommandService::detect(text) : VoiceCommand::none;
    switch (command) {
    case VoiceCommand::scratchThat:
        dropLastSessionChunk();
        break;
    case VoiceCommand::deleteWord:
        deleteLastBufferedWord();
        break;
    case VoiceCommand::clearAll:
        setSessionChunks({});
        setSessionAudioSeconds(0.0);
        logToFile(QStringLiteral("CLEAR ALL: session buffer emptied"));
        break;
    case VoiceCommand::copy:
        sendDocumentKey(keyC, true, QStringLiteral("COPY: Cmd+C"));
        break;
    case VoiceCommand::paste:
        sendDocumentKey(keyV, true, QStringLiteral("PASTE: Cmd+V"));
        break;
    case VoiceCommand::cut:
        sendDocumentKey(keyX, true, QStringLiteral("CUT: Cmd+X"));
        break;
    case VoiceCommand::selectAll:
        sendDocumentKey(keyA, true, QStringLiteral("SELECT ALL: Cmd+A"));
        break;
    case VoiceCommand::pressEnter:
        sendDocumentKey(keyReturn, false, QStringLiteral("PRESS ENTER: Return"));
        break;
    case VoiceCommand::stop:
        logToFile(QStringLiteral("STOP command — ending dictation"));
        // A dictation that is finishing already ignores the stop. Its finishing may well be over
        // by the time a queued stop runs, so the stop is not queued at all: it would start
        // another, empty, dictation ending. The finishing step sets isProcessing again and its
        // reset clears it.
        if (!m_isFinalizingSession)
            QTimer::singleShot(0, this, [this] { stopRecording(); });
        return;
    case VoiceCommand::none:
        appendSessionChunk(text, duration);
        setIsProcessing(false);
        if (m_isRecording)
            showIndicator(true, false);
        return;
    }
    setIsProcessing(false);
}

void AppState::sendDocumentKey(quint16 keyCode, bool command, const QString& label)
{
    AutoTypeService* output = autoTypeService();
    if (!output)
        return;
    // The keystroke joins the paste service's queue, which holds it until no modifier key is
    // physically down: the application must receive exactly Ctrl+<key>.
    output->sendKeystroke(keyCode, command ? ModifierFlag::command : 0, [label](bool posted) {
        if (posted)
            logToFile(label + QStringLiteral(" sent"));
    });
}

void AppState::appendSessionChunk(const QString& text, double duration)
{
    QStringList chunks = m_sessionChunks;
    chunks.append(text);
    setSessionChunks(chunks);
    setSessionAudioSeconds(m_sessionAudioSeconds + duration);
    logToFile(QStringLiteral("SESSION: buffered chunk %1 (%2 chars)").arg(chunks.size()).arg(graphemeCount(text)));
}

void AppState::dropLastSessionChunk()
{
    if (m_sessionChunks.isEmpty())
        return;
    QStringList chunks = m_sessionChunks;
    const QString dropped = chunks.takeLast();
    setSessionChunks(chunks);
    logToFile(QStringLiteral("SCRATCH THAT: dropped buffered chunk (%1 chars)").arg(graphemeCount(dropped)));
}

void AppState::deleteLastBufferedWord()
{
    if (m_sessionChunks.isEmpty())
        return;
    QStringList chunks = m_sessionChunks;
    QStringList words = chunks.last().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!words.isEmpty())
        words.removeLast();
    if (words.isEmpty())
        chunks.removeLast();
    else
        chunks.last() = words.join(QLatin1Char(' '));
    setSessionChunks(chunks);
    logToFile(QStringLiteral("DELETE WORD: removed from session buffer"));
}
