#include "DictationHarness.h"
#include "TestEnvironment.h"

#include "platform/KeyModifiers.h"

class ChunkProcessingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recognisedTextIsFilteredForNonSpeech_data()
    {
        QTest::addColumn<QString>("recognised");
        QTest::addColumn<QString>("buffered");  // empty: dropped
        QTest::newRow("thank you, padded") << "  Thank you.  " << "";
        QTest::newRow("longer thanks") << "Thank you so much." << "Thank you so much.";
        QTest::newRow("you, any case") << "You" << "";
        QTest::newRow("you and more") << "you know" << "you know";
        QTest::newRow("ellipsis") << "..." << "";
        QTest::newRow("thanks for watching!") << "Thanks for watching!" << "";
        QTest::newRow("two inner spaces are not the phrase") << "thank  you" << "thank  you";
        QTest::newRow("blank audio") << "[BLANK_AUDIO]" << "";
        QTest::newRow("music") << "(music)" << "";
        QTest::newRow("asterisks") << "*sighs*" << "";
        QTest::newRow("a single asterisk") << "*" << "";
        QTest::newRow("bracket not at the end") << "[note] more text" << "[note] more text";
        QTest::newRow("empty") << "   " << "";
        QTest::newRow("line breaks trimmed") << "\nhello there\n" << "hello there";
    }
    void recognisedTextIsFilteredForNonSpeech()
    {
        QFETCH(QString, recognised);
        QFETCH(QString, buffered);
        DictationHarness h;
        h.start();
        clearDebugLog();
        h.feedSpeech({recognised}, 1.5);
        QVERIFY(!h.model.isProcessing());
        if (buffered.isEmpty()) {
            QVERIFY(h.model.sessionChunks().isEmpty());
            QCOMPARE(h.model.sessionAudioSeconds(), 0.0);
            QCOMPARE(debugLogLines(), QStringList());
        } else {
            QCOMPARE(h.model.sessionChunks(), QStringList{buffered});
            QCOMPARE(h.model.sessionAudioSeconds(), 1.5);
            QCOMPARE(debugLogLines(),
                     QStringList{QStringLiteral("SESSION: buffered chunk 1 (%1 chars)").arg(buffered.size())});
        }
    }

    void quietChunksAreSkippedBeforeRecognition_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<QString>("logLine");  // empty: recognised
        QTest::newRow("at the threshold") << 0.005f << QString();
        QTest::newRow("just below") << 0.0049f << "Skipping silence chunk (rms=0.0049, dur=0.25s)";
        QTest::newRow("digital silence") << 0.0f << "Skipping silence chunk (rms=0.0000, dur=0.25s)";
    }
    void quietChunksAreSkippedBeforeRecognition()
    {
        QFETCH(float, level);
        QFETCH(QString, logLine);
        DictationHarness h;
        h.start();
        clearDebugLog();
        h.model.script({QStringLiteral("quiet words")});
        h.feed({audio(0.25, level)});
        QVERIFY(!h.model.isProcessing());
        if (logLine.isEmpty()) {
            QCOMPARE(h.model.recognitions(), 1);
            QCOMPARE(h.model.sessionChunks(), QStringList{"quiet words"});
        } else {
            QCOMPARE(h.model.recognitions(), 0);
            QCOMPARE(debugLogLines(), QStringList{logLine});
        }
    }

    void bufferCommandsEditTheDictation()
    {
        DictationHarness h;
        h.start();
        clearDebugLog();
        h.feedSpeech({QStringLiteral("Scratch that.")}, 2.0);  // nothing to drop yet
        QCOMPARE(debugLogLines(), QStringList());
        h.feedSpeech({QStringLiteral("hello world"), QStringLiteral("one two  three"), QStringLiteral("gone")}, 2.0);
        QCOMPARE(h.model.sessionAudioSeconds(), 6.0);  // a command adds no seconds

        clearDebugLog();
        h.feedSpeech({QStringLiteral("scratch that")});
        QCOMPARE(h.model.sessionChunks(), (QStringList{"hello world", "one two  three"}));
        QCOMPARE(h.model.sessionAudioSeconds(), 6.0);
        h.feedSpeech({QStringLiteral("delete word")});
        QCOMPARE(h.model.sessionChunks(), (QStringList{"hello world", "one two"}));
        h.feedSpeech({QStringLiteral("Delete word."), QStringLiteral("backspace")});
        QCOMPARE(h.model.sessionChunks(), QStringList{"hello world"});
        QCOMPARE(debugLogLines(), (QStringList{"SCRATCH THAT: dropped buffered chunk (4 chars)",
                                               "DELETE WORD: removed from session buffer",
                                               "DELETE WORD: removed from session buffer",
                                               "DELETE WORD: removed from session buffer"}));

        h.feedSpeech({QStringLiteral("clear all")});
        QVERIFY(h.model.sessionChunks().isEmpty());
        QCOMPARE(h.model.sessionAudioSeconds(), 0.0);
        QCOMPARE(debugLogLines().last(), QStringLiteral("CLEAR ALL: session buffer emptied"));
        clearDebugLog();
        h.feedSpeech({QStringLiteral("delete word")});  // empty buffer: silent
        QCOMPARE(debugLogLines(), QStringList());
        QVERIFY(!h.model.isProcessing());
    }

    void settingsAreReadAtEveryChunk()
    {
        DictationHarness h;
        h.start();
        h.f.defaults.set(QStringLiteral("scratchThatEnabled"), false);
        h.feedSpeech({QStringLiteral("keep this"), QStringLiteral("scratch that")});
        QCOMPARE(h.model.sessionChunks(), (QStringList{"keep this", "scratch that"}));
        h.f.defaults.set(QStringLiteral("scratchThatEnabled"), true);
        h.f.defaults.set(QStringLiteral("hindiMode"), true);
        h.feedSpeech({QStringLiteral("scratch that")});
        QCOMPARE(h.model.sessionChunks(), QStringList{"keep this"});
        h.f.defaults.remove(QStringLiteral("hindiMode"));
        h.feedSpeech({QStringLiteral("more")});
        QCOMPARE(h.model.languages(), (QStringList{"en", "en", "hi", "en"}));
    }

    void keystrokeCommandsReachTheFocusedApplication_data()
    {
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("copy") << "Copy that." << 8 << ModifierFlag::command << "COPY: Cmd+C sent";
        QTest::newRow("paste") << "paste" << 9 << ModifierFlag::command << "PASTE: Cmd+V sent";
        QTest::newRow("cut") << "cut it" << 7 << ModifierFlag::command << "CUT: Cmd+X sent";
        QTest::newRow("select all") << "select all" << 0 << ModifierFlag::command << "SELECT ALL: Cmd+A sent";
        QTest::newRow("new line") << "New line." << 36 << quint64(0) << "PRESS ENTER: Return sent";
    }
    void keystrokeCommandsReachTheFocusedApplication()
    {
        QFETCH(QString, spoken);
        QFETCH(int, keyCode);
        QFETCH(quint64, flags);
        QFETCH(QString, logLine);
        DictationHarness h;
        h.start();
        h.feedSpeech({QStringLiteral("before")});
        clearDebugLog();
        h.feedSpeech({spoken});
        QCOMPARE(h.keys.sent.size(), 1);
        QCOMPARE(h.keys.sent[0].keyCode, keyCode);
        QCOMPARE(h.keys.sent[0].modifierFlags, flags);
        QCOMPARE(debugLogLines(), QStringList{logLine});
        QCOMPARE(h.model.sessionChunks(), QStringList{"before"});
        QVERIFY(h.model.isRecording());  // the dictation goes on
        QVERIFY(!h.model.isProcessing());
    }

    void keystrokeThatCannotBeCreatedDoesNothing()
    {
        DictationHarness h;
        h.keys.available = false;
        h.start();
        clearDebugLog();
        h.feedSpeech({QStringLiteral("copy")});
        QCOMPARE(debugLogLines(), QStringList());
        QVERIFY(h.model.sessionChunks().isEmpty());
        QVERIFY(!h.model.isProcessing());
    }

    void stopCommandEndsTheDictation()
    {
        DictationHarness h;
        h.start();
        h.feedSpeech({QStringLiteral("almost done"), QStringLiteral("stop")});
        QVERIFY(debugLogLines().contains(QStringLiteral("STOP command — ending dictation")));
        QTRY_COMPARE(h.model.finishings, 1);
        QTRY_VERIFY(!h.model.isFinalizingSession());
        QVERIFY(!h.model.isRecording());
        QVERIFY(!h.model.isProcessing());
    }

    void stopCommandWhileFinishingHasNoEffect()
    {
        DictationHarness h;
        h.start();
        h.model.script({QStringLiteral("wait:150:stop")});
        h.model.enqueueChunk(audio(1.0));
        h.model.stopRecording();  // the user stops while the chunk is still recognised
        QTRY_COMPARE(h.model.chunksEnded, 1);
        QTRY_VERIFY(!h.model.isFinalizingSession());
        QTest::qWait(50);
        QCOMPARE(h.model.finishings, 1);
        QCOMPARE(debugLogCount(QStringLiteral("STOP command")), 1);
        QCOMPARE(h.f.sounds.played, (QStringList{"Tink", "Pop"}));
    }

    void recognitionErrorLosesOnlyThatChunk()
    {
        DictationHarness h;
        h.start();
        const int shownBefore = h.indicator.calls.size();
        clearDebugLog();
        h.feedSpeech({QStringLiteral("throw:decoder exploded"), QStringLiteral("next chunk")});
        QCOMPARE(debugLogLines(), (QStringList{"Transcription error: decoder exploded",
                                               "SESSION: buffered chunk 1 (10 chars)"}));
        QVERIFY(!h.indicator.calls.mid(shownBefore).contains(QStringLiteral("hidden")));
        QVERIFY(h.indicator.visible);
        h.stopAndFinish();

        // A chunk whose error arrives after its dictation has ended hides the indicator.
        h.indicator.show(false, false);
        h.feedSpeech({QStringLiteral("throw:late")});
        QCOMPARE(h.indicator.calls.last(), QStringLiteral("hidden"));
        QVERIFY(!h.model.isProcessing());
    }

    void withoutRecognitionServiceTheChunkIsDroppedSilently()
    {
        DictationHarness h;
        h.model.setTranscriptionService(nullptr);
        h.start();
        clearDebugLog();
        h.feed({audio(1.0)});
        QCOMPARE(h.model.recognitions(), 0);
        QVERIFY(h.model.sessionChunks().isEmpty());
        QCOMPARE(debugLogLines(), QStringList());
        QVERIFY(!h.model.isProcessing());
    }

    void unloadedModelIsARecognitionError()
    {
        // The real service without a model: its error is reported like any other.
        AppStateFixture f;
        class RealRecognition : public AppState
        {
        public:
            using AppState::AppState;
            using AppState::enqueueChunk;
            using AppState::processChunk;
        } model(MODEL_ARGS(f));
        TranscriptionService recognition;
        model.setTranscriptionService(&recognition);
        clearDebugLog();
        bool ended = false;
        model.processChunk(audio(0.5), false).then(&model, [&ended] { ended = true; });
        QTRY_VERIFY(ended);
        QCOMPARE(debugLogCount(QStringLiteral("Transcription error: ")), 1);
        QVERIFY(!model.isProcessing());
    }
};

MURMORA_TEST_MAIN(ChunkProcessingTest)
#include "ChunkProcessingTest.moc"
