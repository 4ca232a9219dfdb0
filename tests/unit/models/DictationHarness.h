#pragma once

#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "FakeAccessibilityTrust.h"
#include "FakeFocusedTextReader.h"
#include "FakeKeyEvents.h"
#include "FakeModifierKeyMonitor.h"
#include "FakeNotificationCenter.h"
#include "FakeRecordingIndicator.h"

#include "services/desktop/AutoTypeService.h"
#include "services/recognition/TranscriptionService.h"

#include <QMutex>
#include <QTest>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>

// A model whose on-device recogniser answers from a script: each recognition takes the next
// reply; a reply "throw:<text>" fails with that text, and "wait:<ms>:<text>" answers after a delay.
// It records the language of every recognition and counts the chunks that have ended.
class ScriptedModel : public AppState
{
public:
    using AppState::AppState;
    using AppState::enqueueChunk;

    void script(const QStringList& replies)
    {
        QMutexLocker lock(&m_mutex);
        m_replies.insert(m_replies.end(), replies.begin(), replies.end());
    }
    QStringList languages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_languages;
    }
    int recognitions() const { return languages().size(); }

    int chunksEnded = 0;
    int finishings = 0;
    bool localModelLoaded = false;

protected:
    QFuture<void> processChunk(const Samples& samples, bool isFinalChunk) override
    {
        return AppState::processChunk(samples, isFinalChunk).then(this, [this] { ++chunksEnded; });
    }
    QFuture<void> finalizeBufferedSession(QDateTime stopStartedAt, int finalChunkMs, QString engine) override
    {
        ++finishings;
        return AppState::finalizeBufferedSession(stopStartedAt, finalChunkMs, engine);
    }
    QString recognizeOnDevice(const Samples&, const QString& language) const override
    {
        QString reply;
        {
            QMutexLocker lock(&m_mutex);
            m_languages << language;
            if (m_replies.empty())
                throw std::runtime_error("unscripted recognition");
            reply = m_replies.front();
            m_replies.pop_front();
        }
        if (reply.startsWith(QLatin1String("wait:"))) {
            const int ms = reply.section(QLatin1Char(':'), 1, 1).toInt();
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            reply = reply.section(QLatin1Char(':'), 2);
        }
        if (reply.startsWith(QLatin1String("throw:")))
            throw std::runtime_error(reply.mid(6).toStdString());
        return reply;
    }
    bool hasLoadedLocalModel() const override { return localModelLoaded; }

private:
    mutable QMutex m_mutex;
    mutable std::deque<QString> m_replies;
    mutable QStringList m_languages;
};

// `seconds` of audio at a constant level: 0.1 is speech for the level test, 0.0049 is silence.
inline AppState::Samples audio(double seconds, float level = 0.1f)
{
    return AppState::Samples(static_cast<size_t>(seconds * 16000), level);
}

// A model with a recognition service (no model loaded: the script answers), an indicator, and
// the paste service over fakes that play the focused application: the field receives the
// clipboard on Ctrl+V and every keystroke is recorded.
struct DictationHarness
{
    explicit DictationHarness(std::function<void(UserDefaults&)> seed = {})
        : f(std::move(seed))
        , model(MODEL_ARGS(f))
        , autoType(AutoTypeService::Platform{f.accessibility, f.pasteboard, keys, modifiers, field, notifications})
    {
        model.setTranscriptionService(&recognition);
        model.setAutoTypeService(&autoType);
        model.setFloatingIndicator(&indicator);
        model.setIsModelLoaded(true);
        keys.onKeystroke = [this](int keyCode, quint64 flags) {
            if (keyCode == 9 && field.field) {
                FocusedText& target = *field.field;
                const QString text = f.pasteboard.fetch().value_or(QString());
                target.value.insert(*target.caretPosition, text);
                target.caretPosition = *target.caretPosition + text.size();
            }
            Q_UNUSED(flags);
        };
        field.field = FocusedText{QString(), 0};
        clearDebugLog();
    }

    // Starts a dictation (no capture service: chunks are handed over by the test).
    void start()
    {
        model.startRecording();
        QVERIFY(model.isRecording());
    }
    // Queues chunks and waits until each has been processed.
    void feed(const QList<AppState::Samples>& chunks)
    {
        const int target = model.chunksEnded + chunks.size();
        for (const AppState::Samples& samples : chunks)
            model.enqueueChunk(samples);
        QTRY_COMPARE(model.chunksEnded, target);
    }
    void feedSpeech(const QStringList& replies, double seconds = 1.0)
    {
        model.script(replies);
        QList<AppState::Samples> chunks;
        for (qsizetype i = 0; i < replies.size(); ++i)
            chunks << audio(seconds);
        feed(chunks);
    }
    // Stops and waits until the dictation has ended.
    void stopAndFinish()
    {
        model.stopRecording();
        QTRY_VERIFY(!model.isFinalizingSession());
    }

    AppStateFixture f;
    ScriptedModel model;
    TranscriptionService recognition;
    FakeKeyEvents keys;
    FakeModifierKeyMonitor modifiers;
    FakeFocusedTextReader field;
    FakeNotificationCenter notifications;
    AutoTypeService autoType;
    FakeRecordingIndicator indicator;
};
