#include "models/AppState.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "models/RecordingIndicator.h"
#include "platform/NotificationCenter.h"
#include "services/capture/AudioCaptureService.h"

#include <QPointer>
#include <QPromise>
#include <QUnhandledException>
#include <QTimer>

#include <exception>
#include <iostream>
#include <mutex>

namespace {

// The shortest time between two notices of a capture that does not start.
constexpr qint64 captureFailureNoticeIntervalMs = 60'000;

// A future that finishes once `link` has ended in any way, so a failed or cancelled link never
// stops the chain behind it; unless the program is quitting by then: it is cancelled, and nothing
// behind it runs. (The application drops the chain's queued events at its end, which cancels
// their links on the way out.)
QFuture<void> settled(QFuture<void> link, AppState* model)
{
    auto next = std::make_shared<QPromise<void>>();
    next->start();
    QFuture<void> result = next->future();
    link.onFailed(model, [] {}).onCanceled(model, [] {}).then(model, [model, next] {
        if (model->isQuitting())
            next->future().cancel();
        next->finish();
    });
    return result;
}

int wholeMillisecondsBetween(const QDateTime& from, const QDateTime& to)
{
    return static_cast<int>(from.msecsTo(to));
}

QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& e) {
        // What a worker thread threw, as QtConcurrent hands it on.
        return e.exception() ? errorText(e.exception()) : QStringLiteral("unknown error");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace


NotificationCenter& AppState::notificationCenter() const
{
    return NotificationCenter::current();
}

void AppState::toggleRecording()
{
    if (m_isRecording)
        stopRecording();
    else if (!m_isFinalizingSession)
        startRecording();
}

void AppState::handlePTTPress()
{
    if (m_isRecording || m_isFinalizingSession) {
        logToFile(QStringLiteral("PTT press ignored: recording active or previous session in stop grace/finalization"));
        return;
    }
    setPttHeldStart(now());
    startRecording();
}

void AppState::handlePTTRelease()
{
    if (!m_isRecording || !m_pttHeldStart)
        return;
    const double held = m_pttHeldStart->msecsTo(now()) / 1000.0;
    setPttHeldStart(std::nullopt);
    const QString milliseconds = QString::asprintf("%.0f", held * 1000);
    if (held < 0.2) {
        setPttCancelOnNextStop(true);
        logToFile(QStringLiteral("PTT cancelled: held ") + milliseconds + QStringLiteral("ms < 200ms"));
    } else {
        logToFile(QStringLiteral("PTT released after ") + milliseconds + QStringLiteral("ms — transcribing"));
    }
    stopRecording();
}

void AppState::handleDeviceChanged()
{
    if (!m_isRecording)
        return;
    AudioCaptureService* audio = audioService();
    if (!audio)
        return;
    logToFile(QStringLiteral("Device changed while recording — attempting reconnect"));
    audio->reconnect([model = QPointer<AppState>(this)](std::exception_ptr failure) {
        if (!model)
            return;
        if (!failure) {
            logToFile(QStringLiteral("Mic reconnected successfully"));
            return;
        }
        const QString reason = errorText(failure);
        logToFile(QStringLiteral("Mic reconnect failed: ") + outsideText(reason) + QStringLiteral(" — stopping recording"));
        model->notifyCaptureLoss(reason);
        QTimer::singleShot(0, model.data(), [target = model.data()] { target->stopRecording(); });
    });
}

void AppState::handleInputStopped()
{
    // A failed reconnect may already be ending the dictation, with its own notice.
    if (!m_isRecording || m_captureLossNotified)
        return;
    logToFile(QStringLiteral("Microphone stopped delivering sound for more than 2s — stopping recording"));
    notifyCaptureLoss(QStringLiteral("the microphone stopped delivering sound."));
    stopRecording();
}

void AppState::connectDeviceChangeHandler()
{
    if (AudioCaptureService* audio = audioService()) {
        audio->onDeviceChanged = [model = QPointer<AppState>(this)] {
            if (model)
                model->handleDeviceChanged();
        };
        audio->onInputStopped = [model = QPointer<AppState>(this)] {
            if (model)
                model->handleInputStopped();
        };
    }
}

void AppState::startRecording()
{
    if (m_isFinalizingSession) {
        logToFile(QStringLiteral("startRecording ignored — previous session still finalizing"));
        return;
    }
    if (!isMicrophoneAuthorized()) {
        setMicPermissionLost(true);
        logToFile(QStringLiteral("startRecording blocked: microphone permission missing/revoked"));
        return;
    }
    setMicPermissionLost(false);

    const QString groqKey = readEnvKey(QStringLiteral("GROQ_API_KEY"));
    // Both refusals are silent: the status line already says what is missing.
    if (m_useCloudTranscription && groqKey.isEmpty())
        return;
    if (!m_useCloudTranscription && !m_isModelLoaded)
        return;

    setIsRecording(true);
    m_captureLossNotified = false;
    setCloudTranscriptionError(std::nullopt);
    playRecordingSound(QStringLiteral("Tink"));
    if (m_useCloudTranscription)
        setIsModelLoaded(true);
    showIndicator(true, false);

    m_chunkChain.reset();
    setSessionChunks({});
    setSessionAudioSeconds(0.0);
    setIsFinalizingSession(false);
    setSessionUsesCloud(m_useCloudTranscription && !groqKey.isEmpty());
    const quint64 generation = ++m_chunkGeneration;

    AudioCaptureService* audio = audioService();
    if (audio)
        audio->configureForCloudMode(m_sessionUsesCloud);
    if (m_sessionUsesCloud)
        logToFile(QStringLiteral(
            "Cloud session started — buffering audio; mid-session transcription and voice commands disabled"));
    if (!audio)
        return;

    // Runs on the capture thread: it only hands the chunk to the main thread.
    auto onChunkReady = [model = QPointer<AppState>(this), generation](Samples chunk) {
        if (AppState* target = model.data()) {
            QMetaObject::invokeMethod(
                target,
                [model, generation, chunk = std::move(chunk)] {
                    if (model && !model->m_sessionUsesCloud && generation == model->m_chunkGeneration)
                        model->enqueueChunk(chunk);
                },
                Qt::QueuedConnection);
        }
    };
    try {
        audio->startRecording(chunkDuration(), silenceThreshold(), onChunkReady);
    } catch (...) {
        const QString reason = errorText(std::current_exception());
        std::cout << "[Murmora] Recording error: " << reason.toStdString() << std::endl;
        setIsRecording(false);
        hideIndicator();
        notifyCaptureFailure(reason);
    }
}

void AppState::notifyCaptureFailure(const QString& reason)
{
    // Every press fails again while the microphone stays unavailable; one notice a minute says why
    // without flooding the desktop.
    const QDateTime at = now();
    if (m_lastCaptureFailureNotice && m_lastCaptureFailureNotice->msecsTo(at) < captureFailureNoticeIntervalMs)
        return;
    m_lastCaptureFailureNotice = at;

    notificationCenter().postWhenAuthorized(QStringLiteral("capture-failed"), QStringLiteral("Murmora"),
                                            QStringLiteral("Recording could not start: ") + reason);
}

void AppState::notifyCaptureLoss(const QString& reason)
{
    if (m_captureLossNotified)
        return;
    m_captureLossNotified = true;
    notificationCenter().postWhenAuthorized(QStringLiteral("capture-lost"), QStringLiteral("Murmora"),
                                            QStringLiteral("Recording stopped: ") + reason);
}

void AppState::enqueueChunk(const Samples& samples)
{
    QFuture<void> previous = m_chunkChain ? settled(*m_chunkChain, this) : QtFuture::makeReadyFuture();
    m_chunkChain = previous.then(this, [this, samples] { return processChunk(samples, false); }).unwrap();
}

void AppState::stopRecording()
{
    if (m_isFinalizingSession)
        return;
    setIsRecording(false);
    setIsFinalizingSession(true);
    playRecordingSound(QStringLiteral("Pop"));
    showIndicator(false, true);
    const QDateTime stopStartedAt = now();
    QTimer::singleShot(0, this, [this, stopStartedAt] { runStopStep(stopStartedAt); });
}

void AppState::runStopStep(QDateTime stopStartedAt)
{
    AudioCaptureService* audio = audioService();
    if (!audio) {
        finishStoppedRecording(std::nullopt, std::nullopt, stopStartedAt);
        return;
    }
    // The stop cancels a reconnect that has not got the microphone back: the dictation lost it
    // all the same, and ends with what was said before.
    if (audio->isReconnecting()) {
        logToFile(QStringLiteral("Recording stopped while the microphone was reconnecting"));
        notifyCaptureLoss(QStringLiteral("the microphone went away and had not come back when the dictation ended."));
    }
    auto takeRetained = [audio] {
        CloudSession session;
        std::lock_guard guard(audio->lock);
        session.samples = std::exchange(audio->retainedSessionSamples, {});
        session.exceededLimit = std::exchange(audio->retainedSessionExceededLimit, false);
        return session;
    };
    // The capture has removed its tap when its stop finishes, but the chunks it cut up to then
    // may still wait in this thread's queue: the ending is queued behind them, so that each one
    // joins the chain before the remaining audio.
    auto finishBehindQueuedChunks = [this, takeRetained, stopStartedAt](std::optional<Samples> remaining) {
        QMetaObject::invokeMethod(
            this,
            [this, takeRetained, stopStartedAt, remaining = std::move(remaining)]() mutable {
                finishStoppedRecording(std::move(remaining), takeRetained(), stopStartedAt);
            },
            Qt::QueuedConnection);
    };
    audio->stopRecording()
        .then(this, finishBehindQueuedChunks)
        .onFailed(this, [finishBehindQueuedChunks] {
            // A stop that fails still ends the dictation; there is just no remaining audio.
            finishBehindQueuedChunks(std::nullopt);
        });
}

void AppState::finishStoppedRecording(std::optional<Samples> remaining, std::optional<CloudSession> cloudSession,
                                      QDateTime stopStartedAt)
{
    // Chunks of this dictation that reach the main thread from now on no longer join it.
    ++m_chunkGeneration;

    if (m_pttCancelOnNextStop) {
        setPttCancelOnNextStop(false);
        logToFile(QStringLiteral("PTT cancel — discarding %1 samples").arg(remaining ? qulonglong(remaining->size()) : qulonglong(0)));
        QFuture<void> current = m_chunkChain ? settled(*m_chunkChain, this) : QtFuture::makeReadyFuture();
        current.then(this, [this] { resetBufferedSession(); });
        return;
    }

    if (m_sessionUsesCloud) {
        QTimer::singleShot(0, this, [this, cloudSession = std::move(cloudSession), stopStartedAt] {
            guardFinishing([&] { return finalizeCloudSession(cloudSession, stopStartedAt); });
        });
        return;
    }

    QFuture<void> previous = m_chunkChain ? settled(*m_chunkChain, this) : QtFuture::makeReadyFuture();
    QFuture<int> finalLink = previous
                                       .then(this,
                                             [this, remaining = std::move(remaining)]() -> QFuture<int> {
                                                 const QDateTime t0 = now();
                                                 if (!remaining || remaining->empty())
                                                     return QtFuture::makeReadyFuture(
                                                         wholeMillisecondsBetween(t0, now()));
                                                 return settled(processChunk(*remaining, true), this)
                                                     .then(this, [this, t0] {
                                                         return wholeMillisecondsBetween(t0, now());
                                                     });
                                             })
                                       .unwrap();
    m_chunkChain = finalLink.then(this, [](int) {});
    guardFinishing([&] {
        return finalLink.then(this, [this, stopStartedAt](int finalChunkMs) {
            guardFinishing([&] { return finalizeBufferedSession(stopStartedAt, finalChunkMs, QStringLiteral("local")); });
        });
    });
}

void AppState::guardFinishing(const std::function<QFuture<void>()>& finishing)
{
    auto fail = [this](const QString& error) {
        logToFile(QStringLiteral("SESSION: finishing failed — ") + outsideText(error));
        if (m_isFinalizingSession)
            resetBufferedSession();
    };
    QFuture<void> running;
    try {
        running = finishing();
    } catch (...) {
        fail(errorText(std::current_exception()));
        return;
    }
    running.onFailed(this, [fail](const QUnhandledException& error) {
               fail(error.exception() ? errorText(error.exception()) : QStringLiteral("unknown error"));
           })
        .onFailed(this, [fail](const std::exception& error) { fail(QString::fromUtf8(error.what())); })
        .onFailed(this, [fail] { fail(QStringLiteral("unknown error")); });
}

