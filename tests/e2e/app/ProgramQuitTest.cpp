#include "ClipboardManager.h"
#include "ClosedPort.h"
#include "FakeModelHub.h"
#include "HangingHttpServer.h"
#include "MurmoraProgram.h"
#include "ResumedWhenTestEnds.h"
#include "SlowModel.h"
#include "SpokenAudio.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include "models/ApiKeyNames.h"
#include "models/HistoryFormat.h"
#include "platform/Keychain.h"
#include "services/backend/BackendSessionStore.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

// The outside request that hangs when the program is told to quit.
enum class HungRequest { cloudTranscription, cleanup, updateCheck, signInCheck, backendSave, keychainRead };

const std::string kTranscription = "POST /openai/v1/audio/transcriptions";
const std::string kTranscriptionAnswer = R"({"text":"please tidy up these few spoken words"})";
const std::string kSignedInUser = R"({"id":"6f1c2a9e-4b7d-4f3a-9c1e-2d5b8a7e0f41","email":"quit@example.org"})";

// A stored session that is good for another hour, so start-up checks it with GET /auth/v1/user.
QString storedSession()
{
    const QJsonObject session{
        {QStringLiteral("access_token"), QStringLiteral("access")},
        {QStringLiteral("refresh_token"), QStringLiteral("refresh")},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_at"), double(QDateTime::currentSecsSinceEpoch() + 3600)},
        {QStringLiteral("user"), QJsonDocument::fromJson(QByteArray::fromStdString(kSignedInUser)).object()},
    };
    return QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact));
}

// The process of the session's Secret Service (gnome-keyring), or 0.
pid_t secretServiceProcess()
{
    const QDBusReply<uint> pid =
        QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
    return pid.isValid() ? pid_t(pid.value()) : 0;
}

// What the program is quit in the middle of while it starts.
const QString kStartupBegins = QStringLiteral("App init called");

}  // namespace

Q_DECLARE_METATYPE(HungRequest)

// Quitting the built program as the desktop session does, with a clipboard manager running: what
// the program left on the clipboard stays there after it has gone, and neither a model load
// waiting between its attempts nor an outside server that never answers holds the quit up.
class ProgramQuitTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClipboardManager> m_clipboardManager;
    std::unique_ptr<MurmoraProgram> m_program;
    // The session's keyring while a test holds it stopped (SIGSTOP), as a hung daemon is.
    std::optional<ResumedWhenTestEnds> m_stoppedKeyring;

    MurmoraProgram& program() { return *m_program; }

    // SIGTERM ends the program cleanly within 2 s of its own, whatever it was doing: the time a
    // busy machine keeps its main thread waiting for a processor is not the program's.
    void quitsWithinTwoSeconds()
    {
        const MurmoraProgram::Quit quit = program().quit();
        const QString took = QStringLiteral("quit took %1 ms, %2 ms of them waiting for a processor\n%3")
                                 .arg(quit.ms)
                                 .arg(quit.waitedForProcessorMs)
                                 .arg(quit.threadsWhenLate);
        qInfo("%s", qPrintable(took));
        QVERIFY2(quit.clean, qPrintable(took + QLatin1Char('\n') + program().diagnostics()));
        QVERIFY2(quit.programMs() < 2000, qPrintable(took + QLatin1Char('\n') + program().diagnostics()));
    }

private Q_SLOTS:
    void init()
    {
        m_clipboardManager = std::make_unique<ClipboardManager>();
        QVERIFY2(m_clipboardManager->running(), "another program is the session's clipboard manager");
        m_program = std::make_unique<MurmoraProgram>(QStringLiteral(MURMORA_BINARY));
        program().leaveOutLeakCheckAtExit();
        // Nothing outside this machine is asked: the hub and the update site refuse at once.
        program().setSetting(QStringLiteral("modelHubEndpointBase"), closedPortUrl().toString());
        program().setSetting(QStringLiteral("updateSiteEndpointBase"), closedPortUrl().toString());
    }

    void cleanup()
    {
        runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
        if (m_program && QTest::currentTestFailed())
            qWarning().noquote() << m_program->diagnostics();
        m_program.reset();
        m_clipboardManager.reset();
        m_stoppedKeyring.reset();
        Keychain::system().remove(BackendSessionStore::storageName);
    }

    // The re-paste with no text field focused: nobody takes the text, so it stays on the clipboard
    // for the user to paste, and outlives the program.
    void theClipboardOutlivesTheProgram()
    {
        TranscriptionEntry entry;
        entry.originalText = entry.cleanedText = QStringLiteral("left for the user to paste");
        program().setSetting(QStringLiteral("transcriptionHistory"), HistoryFormat::encode({entry}));
        QVERIFY(program().start());
        QVERIFY2(program().waitForLog(QStringLiteral("Services initialized, hotkey registered"), 30000),
                 qPrintable(program().diagnostics()));

        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+super+v")}));
        QVERIFY2(program().waitForLog(QStringLiteral("pasteText: FAILED (clipboard left for manual paste)"), 10000),
                 qPrintable(program().diagnostics()));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), entry.cleanedText);

        QVERIFY(program().stop());
        QCOMPARE(m_clipboardManager->saves(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), entry.cleanedText);
    }

    // No model and a hub that refuses: the first attempt fails and the load pauses 5 s.
    void aQuitDuringTheLoadsPauseEndsAtOnce()
    {
        QVERIFY(program().start());
        QVERIFY2(program().waitForLog(QStringLiteral("Retrying model load in 5s..."), 60000),
                 qPrintable(program().diagnostics()));
        // Well within the 5 s pause, with room for a loaded machine.
        quitsWithinTwoSeconds();
    }

    // Every outside request the program makes, hanging on a server that never answers when the
    // program is told to quit: the program is gone within 2 s, cleanly, with its settings whole.
    void aQuitDuringAHungRequestEndsAtOnce_data()
    {
        QTest::addColumn<HungRequest>("kind");
        QTest::addColumn<QString>("hanging");
        QTest::newRow("cloud transcription") << HungRequest::cloudTranscription << QString::fromStdString(kTranscription);
        QTest::newRow("clean-up with every provider keyed")
            << HungRequest::cleanup << QStringLiteral("POST /openai/v1/chat/completions");
        QTest::newRow("update check") << HungRequest::updateCheck << QStringLiteral("GET /api/update/check");
        QTest::newRow("backend sign-in check") << HungRequest::signInCheck << QStringLiteral("GET /auth/v1/user");
        QTest::newRow("backend save") << HungRequest::backendSave << QStringLiteral("POST /rest/v1/transcripts");
        // Start-up reads the stored session from a keyring that no longer answers.
        QTest::newRow("backend session read, keyring stopped") << HungRequest::keychainRead << QString();
    }

    void aQuitDuringAHungRequestEndsAtOnce()
    {
        QFETCH(HungRequest, kind);
        QFETCH(QString, hanging);
        HangingHttpServer server;
        const bool dictates = kind == HungRequest::cloudTranscription || kind == HungRequest::cleanup
                              || kind == HungRequest::backendSave;
        const bool signedIn =
            kind == HungRequest::signInCheck || kind == HungRequest::backendSave || kind == HungRequest::keychainRead;

        // Cloud mode with a Groq key: setup needs no model, and a dictation needs only some audio.
        program().setSetting(QStringLiteral("useCloudTranscription"), true);
        program().setSetting(QStringLiteral("groqEndpointBase"), server.baseUrl());
        if (kind == HungRequest::updateCheck)
            program().setSetting(QStringLiteral("updateSiteEndpointBase"), server.baseUrl());
        if (kind != HungRequest::cloudTranscription)
            server.answer("POST", "/openai/v1/audio/transcriptions", kTranscriptionAnswer);
        QString keys = QStringLiteral("GROQ_API_KEY=gsk-quit\n");
        if (kind == HungRequest::cleanup) {
            for (const ApiKeyNames& names : apiKeyTable) {
                keys += QLatin1String(names.keyName) + QStringLiteral("=key-quit\n");
                const QString setting = QString::fromLatin1(names.storageName).chopped(6) + QStringLiteral("EndpointBase");
                program().setSetting(setting, server.baseUrl());
            }
        }
        QDir().mkpath(program().root() + QStringLiteral("/.config/murmora"));
        QFile keyFile(program().root() + QStringLiteral("/.config/murmora/.env"));
        QVERIFY(keyFile.open(QIODevice::WriteOnly));
        keyFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        keyFile.write(keys.toUtf8());
        keyFile.close();
        if (signedIn) {
            program().setEnvironment(QStringLiteral("SUPABASE_URL"), server.baseUrl());
            program().setEnvironment(QStringLiteral("SUPABASE_ANON_KEY"), QStringLiteral("anon-quit"));
            QVERIFY(Keychain::system().write(BackendSessionStore::storageName, storedSession()));
        }
        if (kind == HungRequest::keychainRead) {
            server.answer("GET", "/auth/v1/user", kSignedInUser);
            const pid_t keyring = secretServiceProcess();
            QVERIFY2(keyring > 0, "the session has no Secret Service");
            QVERIFY2(m_stoppedKeyring.emplace(keyring).guarding(), "nothing would resume the keyring");
            QCOMPARE(::kill(keyring, SIGSTOP), 0);
        }
        if (kind == HungRequest::backendSave) {
            server.answer("GET", "/auth/v1/user", kSignedInUser);
            // Straight from the transcription to the paste and the save.
            program().setSetting(QStringLiteral("llmCleanupEnabled"), false);
        }

        QVERIFY(program().start());
        QVERIFY2(program().waitForLog(QStringLiteral("Services initialized, hotkey registered"), 30000),
                 qPrintable(program().diagnostics()));
        if (kind == HungRequest::backendSave)
            QVERIFY2(program().waitForLog(QStringLiteral("AppState: auth state changed (initialSession) — currentUser=quit@"),
                                          30000),
                     qPrintable(program().diagnostics()));
        if (dictates) {
            QVERIFY(program().waitForLog(QStringLiteral("Cloud transcription mode — ready"), 30000));
            QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
            QVERIFY2(program().waitForLog(QStringLiteral("Cloud session started"), 10000),
                     qPrintable(program().diagnostics()));
            QTest::qWait(1000);  // a second of the microphone's sound to send
            QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        }
        if (kind == HungRequest::keychainRead) {
            // Start-up has asked for the stored session by now; a keyring answers in milliseconds.
            QVERIFY2(program().waitForLog(QStringLiteral("Cloud transcription mode — ready"), 30000),
                     qPrintable(program().diagnostics()));
            QTest::qWait(500);
            QVERIFY2(server.arrived().empty(), "the stored session was read: the keyring answered");
        } else {
            QVERIFY2(server.waitForRequest(hanging.toStdString(), 30000), qPrintable(program().diagnostics()));
        }

        // Quit ends the program within 2 s whatever the servers do.
        quitsWithinTwoSeconds();
        if (QTest::currentTestFailed())
            return;

        QFile settings(program().settingsPath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY2(QJsonDocument::fromJson(settings.readAll()).isObject(), "the settings file is not whole");
        QVERIFY(program().setting(QStringLiteral("useCloudTranscription")) == std::optional<UserDefaults::Value>(true));
        if (kind == HungRequest::backendSave) {
            // The dictation was pasted and kept before its save hung.
            const auto history = program().setting(QStringLiteral("transcriptionHistory"));
            QVERIFY(history && std::holds_alternative<QByteArray>(*history));
            QCOMPARE(HistoryFormat::decode(std::get<QByteArray>(*history)).value_or(QList<TranscriptionEntry>()).size(), 1);
            QCOMPARE(program().logCount(QStringLiteral("SupabaseService: save transcript abandoned at quit")), 1);
        }
    }

    // A dictation whose last chunk the model takes seconds to recognise: a quit meanwhile abandons
    // the recognition, pastes nothing, and leaves the session free for the next start.
    void aQuitDuringALocalRecognitionEndsAtOnce()
    {
        FakeModelHub hub;
        hub.publish(QStringLiteral("ggml-base.bin"), slowSyntheticModel());
        program().setSetting(QStringLiteral("modelHubEndpointBase"), hub.baseUrl());
        program().setSetting(QStringLiteral("selectedModel"), QStringLiteral("base"));
        const auto speech = spoken::synthesise(QStringLiteral("hello mary comma how are you question mark"));
        QVERIFY2(speech, "espeak-ng or sox failed");

        QVERIFY(program().start());
        QVERIFY2(program().waitForLog(QStringLiteral("Model loaded successfully"), 120000),
                 qPrintable(program().diagnostics()));
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        QVERIFY2(program().waitForLog(QStringLiteral("Starting recording — device: "), 10000),
                 qPrintable(program().diagnostics()));
        QVERIFY(spoken::playIntoMicrophone(*speech));
        QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QVERIFY2(program().waitForLog(QStringLiteral("PTT released after "), 10000), qPrintable(program().diagnostics()));
        QTest::qWait(500);  // into the last chunk's recognition
        QVERIFY2(program().logCount(QStringLiteral("SESSION: stop→pasted ")) == 0,
                 "the dictation ended before the quit: the model is too fast for this test");

        quitsWithinTwoSeconds();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(program().logCount(QStringLiteral("SESSION: stop→pasted ")), 0);
        QCOMPARE(program().logCount(QStringLiteral("pasteText")), 0);

        // The session's instance name is free again.
        QVERIFY(program().start());
        QVERIFY2(program().waitForLog(QStringLiteral("Services initialized, hotkey registered"), 30000, 2),
                 qPrintable(program().diagnostics()));
        QVERIFY2(program().stop(), qPrintable(program().diagnostics()));
    }

    // Quit while the program starts, at moments from its first line to its steps on the start-up
    // thread: start-up goes no further, and the program ends cleanly within 2 s.
    void aQuitDuringStartUpEndsItThere_data()
    {
        QTest::addColumn<int>("afterMs");
        for (int afterMs : {0, 25, 50, 100, 150, 200, 300, 400, 500, 600})
            QTest::addRow("%d ms after start-up began", afterMs) << afterMs;
    }

    void aQuitDuringStartUpEndsItThere()
    {
        QFETCH(int, afterMs);
        QVERIFY(program().start());
        QVERIFY2(program().waitForLog(kStartupBegins, 30000), qPrintable(program().diagnostics()));
        QTest::qWait(afterMs);

        quitsWithinTwoSeconds();
        if (QTest::currentTestFailed())
            return;
        // What start-up had left to do when the quit came, it did not do: where it reached a
        // check before the process ended, it stopped there and said so, and nothing came after.
        // (The program ends without waiting for start-up: one blocked in a wait, between the
        // model load's attempts say, or between two checks, ends with it, unannounced.)
        const QStringList log = program().logLines();
        const qsizetype ended = log.indexOf(QStringLiteral("Start-up ended: the program is quitting"));
        if (ended >= 0)
            QCOMPARE(log.size() - 1, ended);
    }
};

MURMORA_TEST_GUI_MAIN(ProgramQuitTest)
#include "ProgramQuitTest.moc"
