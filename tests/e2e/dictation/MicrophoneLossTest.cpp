#include "DictationFixture.h"
#include "SessionSoundServer.h"
#include "SpokenAudio.h"
#include "TestEnvironment.h"
#include "TextFieldWindow.h"
#include "XdotoolRunner.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <csignal>

#include <algorithm>
#include <memory>
#include <optional>

// The built program when the microphone goes away or falls silent, and when the sound server stops
// answering: what the desktop plays through its outputs is never taken for the user's voice, what
// was said before the loss is still pasted, and one desktop notification (dunst in the session)
// says what happened.
namespace {

using namespace std::chrono_literals;

const QString kHello = QStringLiteral("hello mary comma how are you question mark");
const QString kHelloPunctuated = QStringLiteral("hello mary, how are you?");
const QString kMorning = QStringLiteral("good morning john comma is it ready question mark");
const QString kFirstChunkHandled = QStringLiteral("SESSION: buffered chunk 1 ");

// Either way of ending a dictation whose microphone is gone.
bool dictationEndedForTheMicrophone(const MurmoraProgram& program)
{
    return program.logCount(QStringLiteral("Mic reconnect failed: ")) > 0
           || program.logCount(QStringLiteral("Microphone stopped delivering sound")) > 0;
}

}  // namespace

class MicrophoneLossTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<MurmoraProgram> m_program;
    std::unique_ptr<TextFieldWindow> m_window;

    MurmoraProgram& program() { return *m_program; }

    void startProgram()
    {
        m_program = std::make_unique<MurmoraProgram>(QStringLiteral(MURMORA_BINARY));
        program().leaveOutLeakCheckAtExit();
        pointAtHub(*m_program, *m_hub);
        QVERIFY(m_program->start());
        QVERIFY2(waitForSetup(*m_program), qPrintable(m_program->diagnostics()));
        QVERIFY2(m_program->logCount(QStringLiteral("Setup done. Model loaded: true")) == 2,
                 qPrintable(m_program->diagnostics()));
        m_window = std::make_unique<TextFieldWindow>(QStringLiteral(DICTATION_TARGET));
        QVERIFY(m_window->start());
    }

    static std::vector<int16_t> speech(const QString& words)
    {
        auto samples = spoken::synthesise(words);
        if (!samples)
            qFatal("espeak-ng or sox failed on \"%s\"", qPrintable(words));
        return *samples;
    }

    // Notifications whose body starts with `prefix`, closed or on screen (closing moves them into
    // the history, where their text can be read).
    static qsizetype notices(const QString& prefix)
    {
        QProcess::execute(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
        QProcess history;
        history.start(QStringLiteral("dunstctl"), {QStringLiteral("history")});
        history.waitForFinished();
        // {"type": …, "data": [[{"body": {"data": …}, …}, …]]}
        const QJsonArray shown =
            QJsonDocument::fromJson(history.readAllStandardOutput())[QStringLiteral("data")][0].toArray();
        return std::count_if(shown.begin(), shown.end(), [&](const QJsonValue& notice) {
            return notice[QStringLiteral("body")][QStringLiteral("data")].toString().startsWith(prefix);
        });
    }

    // Push-to-talk held, the first phrase spoken and handled as the dictation's first chunk.
    void startDictating()
    {
        // Made first: synthesis is slow on a busy machine, and the test model reads a phrase well
        // only when it starts soon after its chunk does.
        const std::vector<int16_t> hello = speech(kHello);
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        QVERIFY2(program().waitForLog(QStringLiteral("Starting recording — device: "), 10000),
                 qPrintable(program().diagnostics()));
        QVERIFY(spoken::playIntoMicrophone(hello));
        QVERIFY2(program().waitForLog(kFirstChunkHandled, 15000), qPrintable(program().diagnostics()));
    }

    // Plays `words` into `sink` until the dictation has ended for want of a microphone.
    void playUntilTheDictationEnds(const QString& sink, const QString& words)
    {
        const std::vector<int16_t> audio = speech(words);
        QElapsedTimer playing;
        playing.start();
        while (!dictationEndedForTheMicrophone(program()) && playing.elapsed() < 30000)
            QVERIFY(spoken::playInto(sink, audio));
        QVERIFY2(dictationEndedForTheMicrophone(program()), qPrintable(program().diagnostics()));
    }

    // The dictation's text reached the other application as one plain paste, and nothing else did.
    void onlyTheFirstPhraseIsPasted()
    {
        QVERIFY2(program().waitForLog(QStringLiteral("SESSION: stop→pasted "), 30000),
                 qPrintable(program().diagnostics()));
        QVERIFY2(!waitForPasteOf(*m_window, kHelloPunctuated).isEmpty(), qPrintable(m_window->text()));
        const QString pasted = m_window->text();
        QTest::qWait(2000);  // anything acted on later would arrive now
        QCOMPARE(m_window->text(), pasted);
        QCOMPARE(m_window->keys(), QStringList{QStringLiteral("Ctrl+V")});
    }

    // SIGTERM ends the program within 2 s of its own (the time a busy machine keeps its main
    // thread waiting for a processor is not the program's); `situation` labels the times.
    void quitsPromptly(const char* situation)
    {
        const MurmoraProgram::Quit quit = program().quit();
        const QString took = QStringLiteral("%1: SIGTERM to exit %2 ms, %3 ms of them waiting for a processor\n%4")
                                 .arg(QLatin1String(situation))
                                 .arg(quit.ms)
                                 .arg(quit.waitedForProcessorMs)
                                 .arg(quit.threadsWhenLate);
        qInfo("%s", qPrintable(took));
        QVERIFY2(quit.ms > 0, qPrintable(took));
        QVERIFY2(quit.programMs() < 2000, qPrintable(took));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(session_sound::serverPid() != 0, "run inside the headless desktop session (scripts/headless-session.sh)");
        serveTheSpeechTestModel(m_hub);
    }

    void cleanup() { endDictationTest(m_program, m_window); }

    // The microphone unplugged before the press: only the outputs' monitors are left, and the
    // press records nothing of what the desktop plays.
    void withOnlyMonitorsLeftAPressRecordsNothing()
    {
        startProgram();
        if (QTest::currentTestFailed())
            return;
        const qsizetype before = notices(QStringLiteral("Recording could not start: "));
        session_sound::UnpluggedMicrophone microphone;
        QVERIFY(microphone.unplugged());
        const QString output = session_sound::UnpluggedMicrophone::monitoredOutput();
        QVERIFY2(!output.isEmpty(), "the default source is not a monitor");

        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        QVERIFY(spoken::playInto(output, speech(kHello)));
        QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QVERIFY2(waitUntil([&] { return program().output().contains(QStringLiteral("[Murmora] Recording error: ")); },
                           10000),
                 qPrintable(program().diagnostics()));
        QTest::qWait(3000);  // a dictation of the monitor would be pasted by now

        QCOMPARE(program().logLinesStartingWith(QStringLiteral("Starting recording — device: ")), QStringList());
        QVERIFY(program().output().contains(
            QStringLiteral("[Murmora] Recording error: No audio input device found. Check your microphone.")));
        QCOMPARE(m_window->text(), QStringLiteral("Typed "));
        QVERIFY(waitUntil([&] { return notices(QStringLiteral("Recording could not start: ")) > before; }, 10000));
        QCOMPARE(notices(QStringLiteral("Recording could not start: No audio input device found.")) - before, 1);
    }

    // The microphone unplugged during a dictation (the reconnect finds only monitors and gives
    // up, or the key is released while it still tries), or suspended by the server 3 s into it:
    // what was said before is pasted, nothing heard afterwards is, and one notice tells the user
    // instead of leaving half a dictation unexplained.
    void losingTheMicrophoneMidDictationKeepsWhatWasSaid_data()
    {
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<bool>("releaseWhileReconnecting");
        QTest::newRow("unplugged") << true << false;
        QTest::newRow("unplugged, released while reconnecting") << true << true;
        QTest::newRow("suspended") << false << false;
    }
    void losingTheMicrophoneMidDictationKeepsWhatWasSaid()
    {
        QFETCH(bool, unplug);
        QFETCH(bool, releaseWhileReconnecting);
        startProgram();
        if (QTest::currentTestFailed())
            return;
        const qsizetype before = notices(QStringLiteral("Recording stopped: "));
        startDictating();
        if (QTest::currentTestFailed())
            return;

        const QString microphone = qEnvironmentVariable("HEADLESS_MIC_SOURCE");
        std::optional<session_sound::UnpluggedMicrophone> unplugged;
        QString heardBy = qEnvironmentVariable("HEADLESS_MIC_FEED_SINK");
        if (unplug) {
            unplugged.emplace();
            QVERIFY(unplugged->unplugged());
            heardBy = session_sound::UnpluggedMicrophone::monitoredOutput();
            QVERIFY2(!heardBy.isEmpty(), "the default source is not a monitor");
        } else {
            session_sound::pactl({QStringLiteral("suspend-source"), microphone, QStringLiteral("1")});
        }
        const auto restore = qScopeGuard([&] {
            if (!unplug)
                session_sound::pactl({QStringLiteral("suspend-source"), microphone, QStringLiteral("0")});
        });
        if (releaseWhileReconnecting)
            QVERIFY2(program().waitForLog(QStringLiteral("Reconnect attempt 2/3 to: "), 15000),
                     qPrintable(program().diagnostics()));
        else
            playUntilTheDictationEnds(heardBy, QStringLiteral("select all ") + kMorning);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        onlyTheFirstPhraseIsPasted();
        if (QTest::currentTestFailed())
            return;
        if (unplug)
            QCOMPARE(program().logCount(QStringLiteral("Reconnected successfully to: ")), 0);
        QVERIFY(waitUntil([&] { return notices(QStringLiteral("Recording stopped: ")) > before; }, 10000));
        QTest::qWait(1000);
        QCOMPARE(notices(QStringLiteral("Recording stopped: ")) - before, 1);
        if (releaseWhileReconnecting)
            QCOMPARE(program().logCount(QStringLiteral("Recording stopped while the microphone was reconnecting")), 1);
    }

    // SIGTERM while the reconnect after an unplugged microphone waits between its attempts ends
    // the program within 2 s.
    void theQuitDuringAReconnectIsPrompt()
    {
        startProgram();
        if (QTest::currentTestFailed())
            return;
        startDictating();
        if (QTest::currentTestFailed())
            return;
        session_sound::UnpluggedMicrophone microphone;
        QVERIFY(microphone.unplugged());
        QVERIFY2(program().waitForLog(QStringLiteral("Reconnect attempt 1/3 to: "), 15000),
                 qPrintable(program().diagnostics()));
        quitsPromptly("reconnecting");
    }

    // The sound server stopped (SIGSTOP): a press fails with the capture notice instead of freezing
    // the program.
    void aStoppedSoundServerFailsThePress()
    {
        startProgram();
        if (QTest::currentTestFailed())
            return;
        const qsizetype before = notices(QStringLiteral("Recording could not start: "));
        session_sound::StoppedServer stopped(session_sound::serverPid(), 20s);
        QElapsedTimer pressed;
        pressed.start();
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        QVERIFY2(waitUntil([&] { return program().output().contains(QStringLiteral("[Murmora] Recording error: ")); },
                           15000),
                 qPrintable(program().diagnostics()));
        qInfo("server stopped: press to failure %lld ms", pressed.elapsed());
        QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QVERIFY(waitUntil([&] { return notices(QStringLiteral("Recording could not start: ")) > before; }, 10000));
    }

    // SIGTERM while a press waits for the stopped server still ends the program within 2 s.
    void theQuitDuringAPressOnAStoppedServerIsPrompt()
    {
        startProgram();
        if (QTest::currentTestFailed())
            return;
        session_sound::StoppedServer stopped(session_sound::serverPid(), 20s);
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        QTest::qWait(200);
        quitsPromptly("server stopped");
    }
};

MURMORA_TEST_MAIN(MicrophoneLossTest)
#include "MicrophoneLossTest.moc"
