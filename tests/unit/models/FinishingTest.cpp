#include "DictationHarness.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtConcurrent>

namespace {

// The timing line with its two measured figures (stop→paste and final chunk) left out.
QString timingLine(const QString& rest)
{
    static const QRegularExpression form(QStringLiteral("^SESSION: stop→pasted \\d+ms \\(final-chunk \\d+ms, (.*)\\)$"));
    for (const QString& line : debugLogLines()) {
        if (const auto match = form.match(line); match.hasMatch() && match.captured(1) == rest)
            return rest;
    }
    return QStringLiteral("no timing line (%1) in: ").arg(rest) + debugLogLines().join(QStringLiteral(" | "));
}

// Models whose finishing goes wrong in the ways it can: the first finishing step throws, or it
// hands back a future that fails; or the backend client cannot be created.
class FailingFinish : public ScriptedModel
{
public:
    using ScriptedModel::ScriptedModel;
    bool fail = true;
    bool asFailedFuture = false;

protected:
    QFuture<void> finalizeBufferedSession(QDateTime stopStartedAt, int finalChunkMs, QString engine) override
    {
        if (std::exchange(fail, false)) {
            if (asFailedFuture)
                return QtConcurrent::run([] { throw std::runtime_error("worker died"); });
            throw std::runtime_error("history store vanished");
        }
        return ScriptedModel::finalizeBufferedSession(stopStartedAt, finalChunkMs, engine);
    }
};

class BrokenBackend : public ScriptedModel
{
public:
    using ScriptedModel::ScriptedModel;

protected:
    SupabaseService& backend() const override { throw std::runtime_error("backend client could not be created"); }
};

// A model whose cloud ending can be called directly.
class CloudModel : public ScriptedModel
{
public:
    using ScriptedModel::ScriptedModel;
    using AppState::finalizeCloudSession;
    mutable FakeNotificationCenter notifications;

protected:
    NotificationCenter& notificationCenter() const override { return notifications; }
};

// A model that adds up the main-thread time of its two finishing steps, each up to where it hands
// its work off the main thread.
class TimedFinishing : public ScriptedModel
{
public:
    using ScriptedModel::ScriptedModel;
    using AppState::setSessionChunks;

    QFuture<void> finalizeCloudSession(std::optional<CloudSession> session, QDateTime stopStartedAt) override
    {
        return timed([&] { return ScriptedModel::finalizeCloudSession(std::move(session), stopStartedAt); });
    }
    QFuture<void> finalizeBufferedSession(QDateTime stopStartedAt, int finalChunkMs, QString engine) override
    {
        return timed([&] { return ScriptedModel::finalizeBufferedSession(stopStartedAt, finalChunkMs, engine); });
    }

    qint64 mainThreadMs = 0;

private:
    QFuture<void> timed(const std::function<QFuture<void>()>& step)
    {
        QElapsedTimer timer;
        timer.start();
        QFuture<void> rest = step();
        mainThreadMs += timer.elapsed();
        return rest;
    }
};

// One of the models above with what a dictation needs to end: recognition (the script answers),
// the paste over fakes and an indicator.
template <class Model>
struct FinishingRig
{
    FinishingRig()
    {
        model.setTranscriptionService(&recognition);
        model.setAutoTypeService(&autoType);
        model.setFloatingIndicator(&indicator);
        model.setIsModelLoaded(true);
        clearDebugLog();
    }

    AppStateFixture f;
    FakeKeyEvents keys;
    FakeModifierKeyMonitor modifiers;
    FakeFocusedTextReader field;
    FakeNotificationCenter notifications;
    AutoTypeService autoType{AutoTypeService::Platform{f.accessibility, f.pasteboard, keys, modifiers, field, notifications}};
    TranscriptionService recognition;
    FakeRecordingIndicator indicator;
    Model model{MODEL_ARGS(f)};
};

}  // namespace

class FinishingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outputModesWithoutALanguageModel_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("punctuation");
        QTest::addColumn<QString>("output");
        const QString spoken = QStringLiteral("hello mary comma how are you question mark");
        QTest::newRow("clean, no key: punctuated") << "clean" << true << "hello mary, how are you?";
        QTest::newRow("summary, no key: punctuated") << "summary" << true << "hello mary, how are you?";
        QTest::newRow("raw keeps the spoken words") << "raw" << true << spoken;
        QTest::newRow("punctuation off") << "clean" << false << spoken;
    }
    void outputModesWithoutALanguageModel()
    {
        QFETCH(QString, mode);
        QFETCH(bool, punctuation);
        QFETCH(QString, output);
        DictationHarness h([&](UserDefaults& d) {
            d.set(QStringLiteral("outputMode"), mode);
            d.set(QStringLiteral("smartPunctuationEnabled"), punctuation);
        });
        h.field.field = FocusedText{QStringLiteral("Note: "), 6};
        h.start();
        h.feedSpeech({QStringLiteral("hello mary comma"), QStringLiteral(" how are you question mark ")}, 1.25);
        clearDebugLog();
        h.stopAndFinish();

        QCOMPARE(h.model.lastTranscription(), output);
        QCOMPARE(h.model.transcriptionHistory().size(), 1);
        QCOMPARE(h.model.transcriptionHistory()[0].originalText,
                 QStringLiteral("hello mary comma how are you question mark"));
        QCOMPARE(h.model.transcriptionHistory()[0].cleanedText, output);
        QCOMPARE(timingLine(QStringLiteral("cleanup 0ms, chars %1, engine=local").arg(output.size())),
                 QStringLiteral("cleanup 0ms, chars %1, engine=local").arg(output.size()));
        QVERIFY(!h.model.isProcessing());
        QVERIFY(!h.indicator.visible);
        // The paste: output and one space, into the focused field; then the clipboard comes back.
        QVERIFY(debugLogLines().contains(QStringLiteral("pasteText (Cmd+V): \"%1 \"").arg(output)));
        QTRY_COMPARE(h.field.field->value, QStringLiteral("Note: ") + output + QLatin1Char(' '));
        QVERIFY(!h.model.accessibilityFallbackActive());
        // The saved history holds the entry.
        AppState reloaded(MODEL_ARGS(h.f));
        reloaded.loadHistory();
        QTRY_COMPARE(reloaded.transcriptionHistory().size(), 1);
        QCOMPARE(reloaded.transcriptionHistory()[0].cleanedText, output);
    }

    // A keyring that hangs (a prompt, a daemon that no longer answers) holds no dictation up.
    void finishingNeverWaitsForTheKeychain_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::newRow("local dictation, clean-up on") << false;
        QTest::newRow("cloud dictation") << true;
    }
    void finishingNeverWaitsForTheKeychain()
    {
        QFETCH(bool, cloud);
        FinishingRig<TimedFinishing> rig;
        rig.f.keychain.blockFor(keyringHang);
        const QDateTime stop = QDateTime::currentDateTimeUtc();
        if (cloud) {
            rig.model.finalizeCloudSession(AppState::CloudSession{audio(1.0), false}, stop);
        } else {
            rig.model.setSessionChunks({QStringLiteral("send the draft to mary")});
            rig.model.finalizeBufferedSession(stop, 0, QStringLiteral("local"));
        }
        QTRY_COMPARE(rig.model.finishings, 1);
        QTRY_VERIFY(!rig.model.isProcessing());
        rig.f.keychain.unblock();
        QVERIFY2(rig.model.mainThreadMs < mainThreadBudget.count(),
                 qPrintable(QStringLiteral("%1 ms on the main thread").arg(rig.model.mainThreadMs)));
        QCOMPARE(rig.model.transcriptionHistory().size(), cloud ? 0 : 1);
    }

    void emptyDictationOutputsNothing()
    {
        DictationHarness h;
        h.model.setLastTranscription(QStringLiteral("earlier"));
        h.start();
        h.model.script({QStringLiteral("[BLANK_AUDIO]")});
        h.feed({audio(1.0, 0.001f), audio(1.0)});
        clearDebugLog();
        h.stopAndFinish();
        QCOMPARE(timingLine(QStringLiteral("cleanup 0ms, chars 0, engine=local")),
                 QStringLiteral("cleanup 0ms, chars 0, engine=local"));
        QCOMPARE(debugLogLines().filter(QStringLiteral("SESSION:")).size(), 1);
        QCOMPARE(h.model.lastTranscription(), QStringLiteral("earlier"));
        QVERIFY(h.model.transcriptionHistory().isEmpty());
        QVERIFY(h.keys.sent.isEmpty());
        QCOMPARE(h.indicator.calls.last(), QStringLiteral("hidden"));
    }

    void autoTypeOffOrUntrusted()
    {
        {
            DictationHarness h([](UserDefaults& d) { d.set(QStringLiteral("autoTypeEnabled"), false); });
            h.model.setAccessibilityFallbackActive(true);
            h.f.pasteboard.text = QStringLiteral("mine");
            h.start();
            h.feedSpeech({QStringLiteral("kept in the history")});
            h.stopAndFinish();
            QCOMPARE(h.model.lastTranscription(), QStringLiteral("kept in the history"));
            QVERIFY(h.model.accessibilityFallbackActive());  // left as it was
            QTest::qWait(50);
            QVERIFY(h.keys.sent.isEmpty());
            QCOMPARE(h.f.pasteboard.text, QStringLiteral("mine"));
        }
        {
            DictationHarness h;
            h.f.accessibility.trusted = false;
            h.start();
            h.feedSpeech({QStringLiteral("leave it for later")});
            h.stopAndFinish();
            QVERIFY(h.model.accessibilityFallbackActive());
            QCOMPARE(h.f.pasteboard.text, QStringLiteral("leave it for later "));
            QVERIFY(h.keys.sent.isEmpty());
        }
    }

    void historyKeepsTheNewestHundred()
    {
        DictationHarness h;
        QList<TranscriptionEntry> full;
        for (int i = 0; i < 100; ++i) {
            TranscriptionEntry entry;
            entry.originalText = entry.cleanedText = QStringLiteral("old %1").arg(i);
            full << entry;
        }
        h.model.setTranscriptionHistory(full);
        h.start();
        h.feedSpeech({QStringLiteral("newest")});
        h.stopAndFinish();
        QCOMPARE(h.model.transcriptionHistory().size(), 100);
        QCOMPARE(h.model.transcriptionHistory().first().cleanedText, QStringLiteral("newest"));
        QCOMPARE(h.model.transcriptionHistory().last().cleanedText, QStringLiteral("old 98"));
    }

    // A finishing step that throws or fails must still end the dictation: otherwise the model
    // stays "finishing" and refuses every later dictation.
    void aFailedFinishingStepStillEndsTheDictation_data()
    {
        QTest::addColumn<bool>("asFailedFuture");
        QTest::addColumn<QString>("failure");
        QTest::newRow("step throws") << false << "history store vanished";
        QTest::newRow("step's future fails") << true << "worker died";
    }
    void aFailedFinishingStepStillEndsTheDictation()
    {
        QFETCH(bool, asFailedFuture);
        QFETCH(QString, failure);
        FinishingRig<FailingFinish> rig;
        auto& model = rig.model;
        model.asFailedFuture = asFailedFuture;
        model.startRecording();
        model.script({QStringLiteral("first try"), QStringLiteral("second try")});
        model.enqueueChunk(audio(1.0));
        model.stopRecording();
        QTRY_VERIFY(!model.isFinalizingSession());
        QVERIFY(!model.isProcessing());
        QVERIFY(!rig.indicator.visible);
        QCOMPARE(debugLogCount(QStringLiteral("SESSION: finishing failed — ")), 1);
        QVERIFY(debugLogLines().contains(QStringLiteral("SESSION: finishing failed — ") + failure));
        QVERIFY(model.sessionChunks().isEmpty());

        model.startRecording();  // the next dictation is accepted and delivered
        QVERIFY(model.isRecording());
        model.enqueueChunk(audio(1.0));
        model.stopRecording();
        QTRY_VERIFY(!model.isFinalizingSession());
        QCOMPARE(model.lastTranscription(), QStringLiteral("second try"));
        QTRY_COMPARE(rig.keys.sent.size(), 1);
    }

    void aBackendThatCannotStartDoesNotStopThePaste()
    {
        FinishingRig<BrokenBackend> rig;
        BrokenBackend& model = rig.model;
        model.setCurrentUser(BackendUser{QUuid::createUuid(), QStringLiteral("a@example.com")});
        clearDebugLog();
        model.startRecording();
        model.script({QStringLiteral("saved anyway")});
        model.enqueueChunk(audio(1.0));
        model.stopRecording();
        QTRY_VERIFY(!model.isFinalizingSession());
        QVERIFY(debugLogLines().contains(
            QStringLiteral("SESSION: backend save not started — backend client could not be created")));
        QCOMPARE(rig.keys.sent.size(), 1);
        QCOMPARE(model.lastTranscription(), QStringLiteral("saved anyway"));
    }

    void cloudEndingsWithoutARequest_data()
    {
        QTest::addColumn<int>("samples");  // -1: no capture service
        QTest::addColumn<bool>("exceeded");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("no capture") << -1 << false << "Cloud audio capture failed. Try again or switch Cloud off."
                                    << QString();
        QTest::newRow("over five minutes")
            << 4'800'000 << true << "Cloud recordings are limited to 5 minutes. Switch Cloud off for longer dictation."
            << "SESSION: cloud rejected — recording exceeded 5-minute memory cap";
        QTest::newRow("zero samples") << 0 << false << QString()
                                      << "SESSION: stop→pasted 0ms (final-chunk 0ms, cleanup 0ms, chars 0, engine=groq)";
    }
    void cloudEndingsWithoutARequest()
    {
        QFETCH(int, samples);
        QFETCH(bool, exceeded);
        QFETCH(QString, error);
        QFETCH(QString, logLine);
        AppStateFixture f;
        CloudModel model(MODEL_ARGS(f));
        FakeRecordingIndicator indicator;
        model.setFloatingIndicator(&indicator);
        model.stopRecording();  // finishing, as after a stop
        clearDebugLog();
        std::optional<AppState::CloudSession> session;
        if (samples >= 0)
            session = AppState::CloudSession{AppState::Samples(samples, 0.1f), exceeded};
        model.finalizeCloudSession(session, QDateTime::currentDateTimeUtc());
        QTRY_VERIFY(!model.isFinalizingSession());
        QCOMPARE(model.cloudTranscriptionError().value_or(QString()), error);
        QCOMPARE(model.notifications.posted.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(model.notifications.posted.first().body, error);
        if (logLine.isEmpty()) {
            QCOMPARE(debugLogLines(), QStringList());
        } else if (logLine.startsWith(QLatin1String("SESSION: stop"))) {
            QCOMPARE(timingLine(QStringLiteral("cleanup 0ms, chars 0, engine=groq")),
                     QStringLiteral("cleanup 0ms, chars 0, engine=groq"));
        } else {
            QCOMPARE(debugLogLines(), QStringList{logLine});
        }
        QVERIFY(model.transcriptionHistory().isEmpty());
        QVERIFY(!indicator.visible);
    }
};

MURMORA_TEST_MAIN(FinishingTest)
#include "FinishingTest.moc"
