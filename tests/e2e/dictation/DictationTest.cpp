#include "DictationFixture.h"
#include "ServiceDoubles.h"
#include "SpokenAudio.h"
#include "TestEnvironment.h"
#include "TextFieldWindow.h"
#include "XdotoolRunner.h"

#include "models/HistoryFormat.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <memory>

// Dictations with the built program as a user makes them: a key held or pressed with xdotool,
// espeak-ng speech played into the session's virtual microphone, and the text arriving in the
// text field of another application. The test model is served by a local hub; the cloud speech
// service and the language model are local doubles.
//
// The test model transcribes a phrase reliably only when the phrase starts within about half a
// second of its chunk's audio (later, it hears other words or drops the end), so the phrases are
// played as one clip right after the program shows it is listening, each later one placed just
// after the pause that ends the chunk before it. Its words are compared with soundsLike(): on a
// busy machine it now and then mishears one.
namespace {

const QString kHello = QStringLiteral("hello mary comma how are you question mark");
const QString kHelloPunctuated = QStringLiteral("hello mary, how are you?");
const QString kMorning = QStringLiteral("good morning john comma is it ready question mark");
const QString kMorningPunctuated = QStringLiteral("good morning john, is it ready?");
// On a busy machine the sound reaches the program late; a speaker, too, pauses before letting go.
constexpr int kPauseBeforeRelease = 1000;

const QRegularExpression kStopToPasted(QStringLiteral(
    "^SESSION: stop→pasted (\\d+)ms \\(final-chunk (\\d+)ms, cleanup (\\d+)ms, chars (\\d+), engine=(\\w+)\\)$"));

// A phrase to speak and the log line that shows the program has handled its chunk.
struct Phrase
{
    QString words;
    QString handledLine;
};

}  // namespace

Q_DECLARE_METATYPE(Phrase)

class DictationTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<MurmoraProgram> m_program;
    std::unique_ptr<TextFieldWindow> m_window;

    MurmoraProgram& program() { return *m_program; }

    // A program pointed at the hub, with settings of the test, started and set up with the model
    // loaded; then the other application's window takes the focus (copying `clipboard` first).
    void startProgram(const QList<std::pair<QString, UserDefaults::Value>>& settings = {},
                      const std::optional<QString>& clipboard = std::nullopt)
    {
        m_program = std::make_unique<MurmoraProgram>(QStringLiteral(MURMORA_BINARY));
        pointAtHub(*m_program, *m_hub);
        for (const auto& [key, value] : settings)
            m_program->setSetting(key, value);
        QVERIFY(m_program->start());
        QVERIFY2(waitForSetup(*m_program), qPrintable(m_program->diagnostics()));
        QVERIFY2(m_program->logCount(QStringLiteral("Setup done. Model loaded: true")) == 2,
                 qPrintable(m_program->diagnostics()));
        m_window = std::make_unique<TextFieldWindow>(QStringLiteral(DICTATION_TARGET));
        QVERIFY(m_window->start(clipboard));
        SKIP_IF_THE_TARGET_TAKES_KEYS_TOO_SLOWLY(*m_window);
    }

    // API keys go into the key file, which the program reads at every use.
    void writeKeyFile(const QString& lines)
    {
        QDir().mkpath(program().root() + QStringLiteral("/.config/murmora"));
        QFile file(program().root() + QStringLiteral("/.config/murmora/.env"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.toUtf8());
    }

    static std::vector<int16_t> speech(const QString& words)
    {
        auto samples = spoken::synthesise(words);
        if (!samples)
            qFatal("espeak-ng or sox failed on \"%s\"", qPrintable(words));
        return *samples;
    }

    // Waits until the dictation started by a key records. Speech played from then on reaches the
    // capture about 0.35 s later (the player's start and the sound server's latency), which the
    // test model still handles; waiting for the first captured buffer as well would make it 0.6 s.
    void waitUntilListening(int dictation = 1)
    {
        QVERIFY2(program().waitForLog(QStringLiteral("Starting recording — device: "), 10000, dictation),
                 qPrintable(program().diagnostics()));
    }

    // The phrases as one clip, made before the dictation starts (on a busy machine synthesis takes
    // a while, and every moment of it would be silence ahead of the first phrase in its chunk).
    // The program cuts a chunk at a whole 0.256 s buffer once it holds at least 2 s and at least
    // 0.8 s of silence, counted in whole silent buffers, followed speech: up to 1.28 s after the
    // words. Each phrase, trimmed to its voice, is followed by just that much silence, so that the
    // next one starts well within half a second of its chunk, on the clip's own timeline, however
    // late the machine runs the program.
    static std::vector<int16_t> speechOf(const QList<Phrase>& phrases)
    {
        constexpr double kBuffer = 0.256;
        constexpr double kShortestChunk = 8 * kBuffer;
        constexpr double kLatestCut = 5 * kBuffer;
        constexpr double kLead = 0.05;
        const auto voiced = [](int16_t sample) { return std::abs(sample) > 328; };  // 1 % of full scale
        std::vector<int16_t> clip;
        for (const Phrase& phrase : phrases) {
            const std::vector<int16_t> words = speech(phrase.words);
            const auto first = std::find_if(words.begin(), words.end(), voiced);
            const auto last = std::find_if(words.rbegin(), words.rend(), voiced).base();
            clip.insert(clip.end(), first, std::max(first, last));
            const double seconds = double(std::max(first, last) - first) / 16000;
            spoken::appendSilence(clip, std::max(kLatestCut, kShortestChunk - seconds) + kLead);
        }
        return clip;
    }

    // Speaks the phrases, then waits until the program has handled each one's chunk.
    void speak(const QList<Phrase>& phrases, const std::vector<int16_t>& clip)
    {
        QHash<QString, int> expected;
        for (const Phrase& phrase : phrases)
            if (!phrase.handledLine.isEmpty() && !expected.contains(phrase.handledLine))
                expected[phrase.handledLine] = program().logCount(phrase.handledLine);
        QVERIFY(spoken::playIntoMicrophone(clip));
        for (const Phrase& phrase : phrases) {
            if (phrase.handledLine.isEmpty())
                continue;
            const int count = ++expected[phrase.handledLine];
            QVERIFY2(program().waitForLog(phrase.handledLine, 15000, count),
                     qPrintable(QStringLiteral("\"%1\" not handled\n").arg(phrase.words) + program().diagnostics()));
        }
    }

    // The dictation's timing line, once it is there.
    QRegularExpressionMatch waitForStopToPasted(int dictation = 1)
    {
        const auto line = program().waitForLog(QStringLiteral("SESSION: stop→pasted "), 30000, dictation);
        if (!line)
            return {};
        return kStopToPasted.match(*line);
    }

    QList<TranscriptionEntry> storedHistory() const
    {
        const auto stored = m_program->setting(QStringLiteral("transcriptionHistory"));
        if (!stored || !std::holds_alternative<QByteArray>(*stored))
            return {};
        return HistoryFormat::decode(std::get<QByteArray>(*stored)).value_or(QList<TranscriptionEntry>());
    }

    // Holds Left Alt while the phrases are spoken and a moment after, as a speaker does, then lets
    // it go.
    void pushToTalk(const QList<Phrase>& phrases, int dictation = 1)
    {
        const auto clip = speechOf(phrases);
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        STEP(waitUntilListening(dictation));
        STEP(speak(phrases, clip));
        QTest::qWait(kPauseBeforeRelease);
        QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        serveTheSpeechTestModel(m_hub);
    }

    void cleanup() { QVERIFY(endDictationTest(m_program, m_window)); }

    // Left Alt held, a sentence with spoken punctuation, Alt let go: the other application's field
    // gets the sentence with its marks, the history keeps it, the log times it.
    void pushToTalkPastesThePunctuatedSentence()
    {
        STEP(startProgram());
        STEP(pushToTalk({{kHello, {}}}));
        QVERIFY2(program().waitForLog(QStringLiteral("PTT released after "), 5000), qPrintable(program().diagnostics()));

        const QRegularExpressionMatch timing = waitForStopToPasted();
        QVERIFY2(timing.hasMatch(), qPrintable(program().diagnostics()));
        QCOMPARE(timing.captured(5), QStringLiteral("local"));
        QCOMPARE(timing.captured(3).toInt(), 0);
        const QString pasted = waitForPasteOf(*m_window, kHelloPunctuated);
        QVERIFY2(!pasted.isEmpty(), qPrintable(QStringLiteral("field holds \"%1\"").arg(m_window->text())));
        QCOMPARE(timing.captured(4).toInt(), pasted.size());
        QCOMPARE(m_window->keys(), QStringList{QStringLiteral("Ctrl+V")});

        const QList<TranscriptionEntry> history = storedHistory();
        QCOMPARE(history.size(), 1);
        QVERIFY2(soundsLike(kHello, history.first().originalText), qPrintable(history.first().originalText));
        QCOMPARE(history.first().cleanedText, pasted);
    }

    // Push-to-talk pressed again at once and held while the first dictation finishes: that press
    // starts nothing, and the first dictation's paste waits for the key to come up instead of
    // going out under it as Ctrl+Alt+V.
    void pushToTalkHeldDuringTheFinishingDelaysThePlainPaste()
    {
        STEP(startProgram());
        STEP(pushToTalk({{kHello, {}}}));
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        QVERIFY2(program().waitForLog(QStringLiteral("PTT press ignored: "), 5000), qPrintable(program().diagnostics()));
        QTest::qWait(3000);
        QVERIFY2(m_window->keys().isEmpty(), qPrintable(m_window->keys().join(QStringLiteral(", "))));
        QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));

        QVERIFY2(waitForStopToPasted().hasMatch(), qPrintable(program().diagnostics()));
        QVERIFY2(!waitForPasteOf(*m_window, kHelloPunctuated).isEmpty(),
                 qPrintable(QStringLiteral("field holds \"%1\"").arg(m_window->text())));
        QCOMPARE(m_window->keys(), QStringList{QStringLiteral("Ctrl+V")});
        QCOMPARE(program().logCount(QStringLiteral("pasteText: modifier keys still held")), 0);
    }

    // The re-paste hot key pressed at once after a dictation: both texts reach the field, and the
    // clipboard ends as the user had it, not holding the dictation.
    void repasteAtOnceRestoresTheUsersClipboard()
    {
        const QString copied = QStringLiteral("copied by the user");
        STEP(startProgram({}, copied));
        STEP(pushToTalk({{kHello, {}}}));
        QVERIFY2(waitForStopToPasted().hasMatch(), qPrintable(program().diagnostics()));
        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+super+v")}));
        QVERIFY2(program().waitForLog(QStringLiteral("Re-pasted last dictation ("), 5000),
                 qPrintable(program().diagnostics()));
        // The user's clipboard is saved by asking the other application, its owner, for it, within
        // the program's 500 ms: a machine too busy for that leaves nothing to restore.
        waitUntil([&] { return program().logCount(QStringLiteral("pasteText — clipboard restored")) >= 2
                               || program().logCount(QStringLiteral("pasteText: FAILED")) > 0; },
                  5000);
        if (program().logCount(QStringLiteral("pasteText: clipboard not saved — its owner did not answer within")) > 0)
            QSKIP("the machine is too busy for this test: the other application did not hand over the "
                  "clipboard within the program's 500 ms");
        QVERIFY2(program().logCount(QStringLiteral("pasteText — clipboard restored")) == 2,
                 qPrintable(program().diagnostics()));
        // The same text twice; the re-paste carries no space of its own.
        const QString dictated = storedHistory().value(0).cleanedText;
        QVERIFY2(soundsLike(kHelloPunctuated, dictated), qPrintable(dictated));
        QVERIFY2(m_window->waitForText(QStringLiteral("Typed ") + dictated + QLatin1Char(' ') + dictated, 10000),
                 qPrintable(QStringLiteral("field holds \"%1\"").arg(m_window->text())));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->clipboard(), copied, 5000);
    }

    // A dictation cut into chunks at pauses: "scratch that" drops the chunk before it, "new line"
    // and "copy" reach the focused application at once as exactly Return and Ctrl+C, and the
    // kept text is pasted at the end. With push-to-talk the held Alt must not leak into the
    // keystroke (Ctrl+Alt+C is another shortcut).
    void spokenCommandsActOnTheFocusedApplication_data()
    {
        QTest::addColumn<bool>("pushToTalk");
        QTest::addColumn<QList<Phrase>>("phrases");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("toggle hotkey")
            << false
            << QList<Phrase>{{kHello, QStringLiteral("SESSION: buffered chunk 1 ")},
                             {QStringLiteral("scratch that"), QStringLiteral("SCRATCH THAT: dropped buffered chunk (")},
                             {kMorning, QStringLiteral("SESSION: buffered chunk 1 ")},
                             {QStringLiteral("new line"), QStringLiteral("PRESS ENTER: Return sent")},
                             {QStringLiteral("copy"), QStringLiteral("COPY: Cmd+C sent")}}
            << QStringLiteral("Typed \n") << kMorningPunctuated
            << QStringList{QStringLiteral("Return"), QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V")};
        // The keystroke waits for the key to come up, so the last phrase has no line to wait for:
        // the key stays down long enough for its chunk to be cut and recognised, and then for
        // longer than the program's usual wait for modifier keys.
        QTest::newRow("push-to-talk")
            << true
            << QList<Phrase>{{kHello, QStringLiteral("SESSION: buffered chunk 1 ")}, {QStringLiteral("copy"), {}}}
            << QStringLiteral("Typed ") << kHelloPunctuated
            << QStringList{QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+V")};
    }

    void spokenCommandsActOnTheFocusedApplication()
    {
        QFETCH(bool, pushToTalk);
        QFETCH(QList<Phrase>, phrases);
        QFETCH(QString, before);
        QFETCH(QString, pasted);
        QFETCH(QStringList, keys);
        STEP(startProgram());
        const auto clip = speechOf(phrases);
        if (pushToTalk) {
            QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
            STEP(waitUntilListening());
            STEP(speak(phrases, clip));
            QTest::qWait(5000);
            QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        } else {
            QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("super+d")}));
            STEP(waitUntilListening());
            STEP(speak(phrases, clip));
            QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("super+d")}));
        }

        QVERIFY2(waitForStopToPasted().hasMatch(), qPrintable(program().diagnostics()));
        QVERIFY2(!waitForPasteOf(*m_window, pasted, before).isEmpty(),
                 qPrintable(QStringLiteral("field holds \"%1\"").arg(m_window->text())));
        QCOMPARE(m_window->keys(), keys);
        if (!pushToTalk) {
            // The dropped chunk is gone for good; what was kept is what the history holds.
            QCOMPARE(program().logCount(QStringLiteral("SESSION: buffered chunk 2 ")), 0);
            const QString kept = storedHistory().value(0).originalText;
            QVERIFY2(soundsLike(kMorning, kept), qPrintable(kept));
        }
    }

    // Cloud mode: the whole recording goes to the speech service once and its text is pasted;
    // when the service fails, the loaded local model transcribes the same recording. The Groq key
    // comes after start-up (as when a user adds it to a running program), so start-up loads the
    // local model that the fallback needs.
    void cloudDictationUsesTheSpeechServiceOrFallsBack_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("spoken");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("engine");
        // Two phrases with a pause a local dictation would cut at: the service still gets one
        // recording holding both.
        QTest::newRow("service answers") << 200 << QStringList{kHello, kMorning}
                                         << QStringLiteral("the cloud heard you") << QStringLiteral("groq");
        QTest::newRow("service fails") << 500 << QStringList{kHello} << kHelloPunctuated << QStringLiteral("local");
    }

    void cloudDictationUsesTheSpeechServiceOrFallsBack()
    {
        QFETCH(int, status);
        QFETCH(QStringList, spoken);
        QFETCH(QString, pasted);
        QFETCH(QString, engine);
        SpeechServiceDouble service;
        service.answer(status, QStringLiteral(" the cloud heard you "));
        STEP(startProgram({{QStringLiteral("useCloudTranscription"), true},
                           {QStringLiteral("groqEndpointBase"), service.baseUrl()}}));
        QVERIFY(program().logCount(QStringLiteral("Cloud check: useCloud=true groqKey=EMPTY")) == 1);
        STEP(writeKeyFile(QStringLiteral("GROQ_API_KEY=gsk_e2e_test\n")));

        std::vector<int16_t> audio;
        for (const QString& words : spoken) {
            const auto samples = speech(words);
            audio.insert(audio.end(), samples.begin(), samples.end());
            spoken::appendSilence(audio, 1.5);
        }
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        STEP(waitUntilListening());
        QVERIFY2(program().waitForLog(QStringLiteral("Cloud session started — buffering audio"), 5000),
                 qPrintable(program().diagnostics()));
        QVERIFY(spoken::playIntoMicrophone(audio));
        QTest::qWait(kPauseBeforeRelease);
        QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));

        const QRegularExpressionMatch timing = waitForStopToPasted();
        QVERIFY2(timing.hasMatch(), qPrintable(program().diagnostics()));
        QCOMPARE(timing.captured(5), engine);
        const QString got = waitForPasteOf(*m_window, pasted);
        QVERIFY2(!got.isEmpty(), qPrintable(QStringLiteral("field holds \"%1\"").arg(m_window->text())));
        if (status == 200)
            QCOMPARE(got, pasted);

        const std::vector<std::string> recordings = service.recordings();
        QCOMPARE(recordings.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(service.authorizations().front()), QStringLiteral("Bearer gsk_e2e_test"));
        // A WAV file of 16 kHz 16-bit mono holding at least all the speech played.
        const double seconds = double(recordings.front().size() - 44) / 32000.0;
        QVERIFY2(seconds >= double(audio.size()) / 16000.0 - 0.5, qPrintable(QString::number(seconds)));
        // The text enters the buffer once, whole: nothing was transcribed while recording.
        QCOMPARE(program().logCount(QStringLiteral("SESSION: buffered chunk ")), 1);
        if (status != 200)
            QCOMPARE(program().logCount(QStringLiteral("Groq transcription failed: ")), 1);
    }

    // Clean mode: an accepted answer of the language model is pasted; an answer much shorter
    // than the dictation counts as cut off, and the punctuated dictation is pasted instead.
    void cleanModePastesTheLanguageModelsAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("accepted") << QStringLiteral("Hello Mary, how are you doing?")
                                  << QStringLiteral("Hello Mary, how are you doing?") << false;
        QTest::newRow("truncated") << QStringLiteral("Hello Mary,") << kHelloPunctuated << true;
    }

    void cleanModePastesTheLanguageModelsAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(QString, pasted);
        QFETCH(bool, truncated);
        LanguageModelDouble languageModel;
        languageModel.answer(answer);
        STEP(startProgram({{QStringLiteral("outputMode"), QStringLiteral("clean")},
                      {QStringLiteral("llmCleanupEnabled"), true},
                      {QStringLiteral("selectedLLMProvider"), QStringLiteral("openai")},
                           {QStringLiteral("openAIEndpointBase"), languageModel.baseUrl()}}));
        STEP(writeKeyFile(QStringLiteral("OPENAI_API_KEY=sk-e2e-test\n")));
        STEP(pushToTalk({{kHello, {}}}));
        QVERIFY2(waitForStopToPasted().hasMatch(), qPrintable(program().diagnostics()));
        const QString got = waitForPasteOf(*m_window, pasted);
        QVERIFY2(!got.isEmpty(), qPrintable(QStringLiteral("field holds \"%1\"").arg(m_window->text())));
        if (!truncated)
            QCOMPARE(got, pasted);
        const QString raw = storedHistory().value(0).originalText;
        QVERIFY2(soundsLike(kHello, raw), qPrintable(raw));
        QCOMPARE(languageModel.userMessages(), QStringList{QStringLiteral("<text>") + raw + QStringLiteral("</text>")});
        QCOMPARE(program().logCount(QStringLiteral("SESSION: cleanup %1 vs raw %2 — suspected truncation, using "
                                                   "punctuation fallback")
                                        .arg(answer.size())
                                        .arg(raw.size())),
                 truncated ? 1 : 0);
        QCOMPARE(storedHistory().value(0).cleanedText, got);
    }
};

MURMORA_TEST_MAIN(DictationTest)
#include "DictationTest.moc"
