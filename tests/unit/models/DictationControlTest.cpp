#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "FakeRecordingIndicator.h"
#include "TestEnvironment.h"

#include <QtConcurrent>

#include <chrono>
#include <thread>

namespace {

// A model whose chunk processing and finishing steps only record what reached them, with a clock
// and a microphone permission set by the test.
class ScriptedAppState : public AppState
{
public:
    using AppState::AppState;
    using AppState::enqueueChunk;

    // Milliseconds the recognition of a chunk takes, by the chunk's first sample.
    QHash<int, int> recognitionMs;
    QStringList events;
    QDateTime clock = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    bool microphoneAuthorized = true;
    int lastFinalChunkMs = -1;

    void advance(int ms) { clock = clock.addMSecs(ms); }
    bool finished() const { return events.contains(QStringLiteral("reset")); }

protected:
    QFuture<void> processChunk(const Samples& samples, bool isFinalChunk) override
    {
        const int id = samples.empty() ? -1 : static_cast<int>(samples.front());
        events << QStringLiteral("start %1%2").arg(id).arg(isFinalChunk ? " final" : "");
        const int ms = recognitionMs.value(id, 0);
        return QtConcurrent::run([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
            .then(this, [this, id] { events << QStringLiteral("end %1").arg(id); });
    }
    QFuture<void> finalizeBufferedSession(QDateTime, int finalChunkMs, QString engine) override
    {
        lastFinalChunkMs = finalChunkMs;
        events << QStringLiteral("buffered ") + engine;
        resetAndRecord();
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> finalizeCloudSession(std::optional<CloudSession> session, QDateTime) override
    {
        events << (session ? QStringLiteral("cloud") : QStringLiteral("cloud without capture"));
        resetAndRecord();
        return QtFuture::makeReadyFuture();
    }
    bool isMicrophoneAuthorized() const override { return microphoneAuthorized; }
    QDateTime now() const override { return clock; }

private:
    void resetAndRecord()
    {
        resetBufferedSession();
        events << QStringLiteral("reset");
    }
};

AppState::Samples chunk(int id) { return AppState::Samples(1600, static_cast<float>(id)); }

struct Harness
{
    Harness()
        : model(MODEL_ARGS(f))
    {
        model.setFloatingIndicator(&indicator);
        model.setIsModelLoaded(true);
        clearDebugLog();
    }

    AppStateFixture f;
    ScriptedAppState model;
    FakeRecordingIndicator indicator;
};

enum class Refusal { finalizing, microphone, cloudWithoutKey, modelNotLoaded };

}  // namespace

Q_DECLARE_METATYPE(Refusal)

class DictationControlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startAndStopRunTheLocalDictationToItsReset()
    {
        Harness h;
        h.model.setCloudTranscriptionError(QStringLiteral("old cloud failure"));
        h.model.startRecording();
        QVERIFY(h.model.isRecording());
        QVERIFY(!h.model.cloudTranscriptionError());
        QCOMPARE(h.f.sounds.played, QStringList{"Tink"});
        QCOMPARE(h.indicator.calls, QStringList{"recording"});

        h.model.stopRecording();
        QVERIFY(!h.model.isRecording());
        QVERIFY(h.model.isFinalizingSession());
        QCOMPARE(h.f.sounds.played, (QStringList{"Tink", "Pop"}));
        QCOMPARE(h.indicator.calls.last(), QStringLiteral("processing"));
        h.model.stopRecording();  // a second stop while finishing is ignored
        QCOMPARE(h.f.sounds.played.size(), 2);

        QTRY_VERIFY(h.model.finished());
        QCOMPARE(h.model.events, (QStringList{"buffered local", "reset"}));
        QVERIFY(!h.model.isFinalizingSession());
        QVERIFY(!h.indicator.visible);
    }

    void startRefusals_data()
    {
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("still finishing") << Refusal::finalizing
                                         << "startRecording ignored — previous session still finalizing";
        QTest::newRow("no microphone") << Refusal::microphone
                                       << "startRecording blocked: microphone permission missing/revoked";
        QTest::newRow("cloud without a Groq key") << Refusal::cloudWithoutKey << QString();
        QTest::newRow("local model not loaded") << Refusal::modelNotLoaded << QString();
    }

    void startRefusals()
    {
        QFETCH(Refusal, refusal);
        QFETCH(QString, logLine);
        Harness h;
        switch (refusal) {
        case Refusal::finalizing:
            h.model.stopRecording();
            break;
        case Refusal::microphone:
            h.model.microphoneAuthorized = false;
            break;
        case Refusal::cloudWithoutKey:
            h.model.setUseCloudTranscription(true);
            break;
        case Refusal::modelNotLoaded:
            h.model.setIsModelLoaded(false);
            break;
        }
        const QStringList soundsBefore = h.f.sounds.played;
        const QStringList looksBefore = h.indicator.calls;
        clearDebugLog();

        h.model.startRecording();
        QVERIFY(!h.model.isRecording());
        QCOMPARE(h.f.sounds.played, soundsBefore);
        QCOMPARE(h.indicator.calls, looksBefore);
        QCOMPARE(debugLogLines(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
        QCOMPARE(h.model.micPermissionLost(), refusal == Refusal::microphone);
    }

    void aGrantedStartClearsALostMicrophone()
    {
        Harness h;
        h.model.microphoneAuthorized = false;
        h.model.startRecording();
        QVERIFY(h.model.micPermissionLost());
        h.model.microphoneAuthorized = true;
        h.model.startRecording();
        QVERIFY(!h.model.micPermissionLost());
        QVERIFY(h.model.isRecording());
    }

    void chunksAreRecognisedOneAtATimeInArrivalOrder()
    {
        Harness h;
        h.model.recognitionMs = {{1, 300}, {2, 20}, {3, 0}};
        h.model.startRecording();
        h.model.enqueueChunk(chunk(1));
        h.model.enqueueChunk(chunk(2));
        h.model.enqueueChunk(chunk(3));
        h.model.stopRecording();

        QTRY_VERIFY(h.model.finished());
        QCOMPARE(h.model.events,
                 (QStringList{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3", "buffered local", "reset"}));
    }

    void aChunkCutDuringTheStopGraceStillJoinsTheChain()
    {
        Harness h;
        h.model.recognitionMs = {{1, 100}};
        h.model.startRecording();
        h.model.enqueueChunk(chunk(1));
        h.model.stopRecording();
        h.model.enqueueChunk(chunk(2));  // the capture service keeps cutting during its grace
        QTRY_VERIFY(h.model.finished());
        QCOMPARE(h.model.events, (QStringList{"start 1", "end 1", "start 2", "end 2", "buffered local", "reset"}));
    }

    void theResetDropsTheChainAndTheBuffer()
    {
        Harness h;
        h.model.startRecording();
        h.model.enqueueChunk(chunk(1));
        QVERIFY(h.model.hasChunkChain());
        h.model.stopRecording();
        QTRY_VERIFY(h.model.finished());
        QVERIFY(!h.model.hasChunkChain());
        QVERIFY(h.model.sessionChunks().isEmpty());
    }

    void aPushToTalkTapIsDiscarded()
    {
        Harness h;
        h.model.recognitionMs = {{1, 150}};
        h.model.handlePTTPress();
        QVERIFY(h.model.isRecording());
        h.model.enqueueChunk(chunk(1));
        h.model.advance(150);
        h.model.handlePTTRelease();
        QVERIFY(!h.model.pttHeldStart());
        QVERIFY(h.model.pttCancelOnNextStop());
        QCOMPARE(h.f.sounds.played, (QStringList{"Tink", "Pop"}));

        QTRY_VERIFY(!h.model.isFinalizingSession());
        // The discard waits for the chunk in flight, outputs nothing and still hides the indicator.
        QCOMPARE(h.model.events, (QStringList{"start 1", "end 1"}));
        QVERIFY(!h.model.pttCancelOnNextStop());
        QVERIFY(!h.indicator.visible);
        QCOMPARE(debugLogLines().filter("PTT"),
                 (QStringList{"PTT cancelled: held 150ms < 200ms", "PTT cancel — discarding 0 samples"}));
    }

    void aHoldOfTwoTenthsIsTranscribed()
    {
        Harness h;
        h.model.handlePTTPress();
        h.model.advance(200);
        h.model.handlePTTRelease();
        QVERIFY(!h.model.pttCancelOnNextStop());
        QTRY_VERIFY(h.model.finished());
        QCOMPARE(h.model.events, (QStringList{"buffered local", "reset"}));
        QCOMPARE(debugLogLines().filter("PTT"), QStringList{"PTT released after 200ms — transcribing"});
    }

    void pressesAndTogglesWhileFinishingAreIgnored()
    {
        Harness h;
        h.model.recognitionMs = {{1, 200}};
        h.model.startRecording();
        h.model.enqueueChunk(chunk(1));
        h.model.stopRecording();
        clearDebugLog();

        h.model.handlePTTPress();
        QVERIFY(!h.model.pttHeldStart());
        h.model.toggleRecording();
        QVERIFY(!h.model.isRecording());
        QCOMPARE(debugLogLines(),
                 QStringList{"PTT press ignored: recording active or previous session in stop grace/finalization"});

        h.model.handlePTTRelease();  // nothing held: no effect
        QVERIFY(!h.model.pttCancelOnNextStop());
        QTRY_VERIFY(h.model.finished());
    }

    void aRefusedPressStillArmsTheNextRelease()
    {
        Harness h;
        h.model.setIsModelLoaded(false);
        h.model.handlePTTPress();
        QVERIFY(!h.model.isRecording());
        QVERIFY(h.model.pttHeldStart());

        h.model.setIsModelLoaded(true);
        h.model.advance(5000);
        h.model.toggleRecording();
        QVERIFY(h.model.isRecording());
        h.model.handlePTTRelease();
        QVERIFY(!h.model.isRecording());
        QCOMPARE(debugLogLines().filter("PTT"), QStringList{"PTT released after 5000ms — transcribing"});
        QTRY_VERIFY(h.model.finished());
    }

    void aReleaseWithoutARecordingDoesNothing()
    {
        Harness h;
        h.model.handlePTTRelease();
        QVERIFY(!h.model.isFinalizingSession());
        QVERIFY(h.f.sounds.played.isEmpty());
    }

    void aStopWhileIdleFinishesAnEmptyDictation()
    {
        Harness h;
        h.model.stopRecording();
        QCOMPARE(h.f.sounds.played, QStringList{"Pop"});
        QCOMPARE(h.indicator.calls, QStringList{"processing"});
        QTRY_VERIFY(h.model.finished());
        QCOMPARE(h.model.lastFinalChunkMs, 0);
        QVERIFY(!h.indicator.visible);
    }

    void aCloudDictationGoesToTheCloudEnding()
    {
        Harness h;
        h.model.setIsModelLoaded(false);
        h.model.setGroqApiKey(QStringLiteral("gsk"));
        h.model.setUseCloudTranscription(true);
        h.model.setIsModelLoaded(false);
        h.model.startRecording();
        QVERIFY(h.model.isRecording());
        QVERIFY(h.model.sessionUsesCloud());
        QVERIFY(h.model.isModelLoaded());
        QCOMPARE(debugLogLines().last(),
                 QStringLiteral("Cloud session started — buffering audio; mid-session transcription and voice "
                                "commands disabled"));
        h.model.stopRecording();
        QTRY_VERIFY(h.model.finished());
        QCOMPARE(h.model.events, (QStringList{"cloud without capture", "reset"}));
        QVERIFY(!h.model.sessionUsesCloud());
    }

    void aCloudTapIsDiscardedToo()
    {
        Harness h;
        h.model.setGroqApiKey(QStringLiteral("gsk"));
        h.model.setUseCloudTranscription(true);
        h.model.handlePTTPress();
        h.model.advance(50);
        h.model.handlePTTRelease();
        QTRY_VERIFY(!h.model.isFinalizingSession());
        QVERIFY(h.model.events.isEmpty());
        QVERIFY(!h.model.sessionUsesCloud());
    }
};

MURMORA_TEST_MAIN(DictationControlTest)
#include "DictationControlTest.moc"
