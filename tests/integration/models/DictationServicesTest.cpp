#include "BackendDouble.h"
#include "DictationHarness.h"
#include "FakeKeychain.h"
#include "LocalHttpServer.h"
#include "ServerTextShapes.h"
#include "TestEnvironment.h"

#include "services/backend/SupabaseService.h"
#include "services/cleanup/LLMCleanupPrompts.h"
#include "services/cleanup/LLMCleanupService.h"
#include "services/cloud/GroqTranscriptionService.h"
#include "services/endpoints/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>

namespace {

// Groq's speech and chat endpoints on one local server (they share their host setting).
class FakeGroq
{
public:
    FakeGroq()
    {
        m_server.server().Post("/openai/v1/audio/transcriptions", [this](const httplib::Request& req,
                                                                          httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            ++m_speechRequests;
            m_lastAudioBytes = req.has_file("file") ? req.get_file_value("file").content.size() : 0;
            m_lastLanguage = req.has_file("language") ? req.get_file_value("language").content : std::string();
            res.status = m_speechStatus;
            res.set_content(m_speechBody, "application/json");
        });
        m_server.server().Post("/openai/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            ++m_chatRequests;
            res.status = m_chatStatus;
            const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                                      {QStringLiteral("content"), m_chatAnswer}};
            const QJsonObject choice{{QStringLiteral("message"), message}};
            res.set_content(QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}})
                                .toJson()
                                .toStdString(),
                            "application/json");
        });
        m_server.start();
        UserDefaults::standard().set(kGroqEndpointSetting, m_server.baseUrl());
    }

    void speech(int status, const QString& text)
    {
        std::lock_guard lock(m_mutex);
        m_speechStatus = status;
        m_speechBody = status == 200 ? QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson().toStdString()
                                     : std::string(R"({"error":{"message":"upstream failure"}})");
    }
    void speechBody(int status, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_speechStatus = status;
        m_speechBody = std::move(body);
    }
    void chat(int status, const QString& answer)
    {
        std::lock_guard lock(m_mutex);
        m_chatStatus = status;
        m_chatAnswer = answer;
    }
    int speechRequests() { std::lock_guard lock(m_mutex); return m_speechRequests; }
    int chatRequests() { std::lock_guard lock(m_mutex); return m_chatRequests; }
    size_t lastAudioBytes() { std::lock_guard lock(m_mutex); return m_lastAudioBytes; }
    std::string lastLanguage() { std::lock_guard lock(m_mutex); return m_lastLanguage; }

private:
    LocalHttpServer m_server;
    std::mutex m_mutex;
    int m_speechStatus = 200;
    std::string m_speechBody;
    int m_chatStatus = 200;
    QString m_chatAnswer;
    int m_speechRequests = 0;
    int m_chatRequests = 0;
    size_t m_lastAudioBytes = 0;
    std::string m_lastLanguage;
};

// A model whose backend is a test's own service, and whose cloud ending a test can call.
class ServicesModel : public ScriptedModel
{
public:
    using ScriptedModel::ScriptedModel;
    using AppState::finalizeCloudSession;
    SupabaseService* backendService = nullptr;
    mutable FakeNotificationCenter notices;

protected:
    SupabaseService& backend() const override { return *backendService; }
    NotificationCenter& notificationCenter() const override { return notices; }
};

struct Services
{
    Services()
        : model(MODEL_ARGS(f))
        , autoType(AutoTypeService::Platform{f.accessibility, f.pasteboard, keys, modifiers, field, notifications})
        , cleanup(LLMCleanupPrompts::baseSystemPrompt(), LLMCleanupPrompts::smartListsRule(),
                  LLMCleanupPrompts::listsPreDetected())
    {
        model.setTranscriptionService(&recognition);
        model.setGroqTranscriptionService(&groqService);
        model.setLLMCleanupService(&cleanup);
        model.setAutoTypeService(&autoType);
        model.setIsModelLoaded(true);
        model.setGroqApiKey(QStringLiteral("gsk-test"));
        model.setSelectedLLMProvider(LLMProvider::groq);
        clearDebugLog();
    }

    // A local dictation of these chunk texts, stopped and finished.
    void dictate(const QStringList& chunks, double secondsEach = 1.0)
    {
        model.startRecording();
        model.script(chunks);
        const int target = model.chunksEnded + chunks.size();
        for (qsizetype i = 0; i < chunks.size(); ++i)
            model.enqueueChunk(audio(secondsEach));
        QTRY_COMPARE(model.chunksEnded, target);
        model.stopRecording();
        QTRY_VERIFY(!model.isFinalizingSession());
    }
    // A cloud dictation's ending with this much retained audio.
    void finishCloud(double seconds)
    {
        model.finalizeCloudSession(AppState::CloudSession{audio(seconds), false}, QDateTime::currentDateTimeUtc());
    }
    QString pasted() const { return field.field ? field.field->value : QString(); }

    FakeGroq groq;
    AppStateFixture f;
    ServicesModel model;
    TranscriptionService recognition;
    GroqTranscriptionService groqService;
    FakeKeyEvents keys;
    FakeModifierKeyMonitor modifiers;
    FakeFocusedTextReader field;
    FakeNotificationCenter notifications;
    AutoTypeService autoType;
    LLMCleanupService cleanup;
};

void playField(Services& s)
{
    s.field.field = FocusedText{QString(), 0};
    s.keys.onKeystroke = [&s](int keyCode, quint64) {
        if (keyCode != 9)
            return;
        const QString text = s.f.pasteboard.fetch().value_or(QString());
        s.field.field->value.insert(*s.field.field->caretPosition, text);
        s.field.field->caretPosition = *s.field.field->caretPosition + text.size();
    };
}

bool hasTimingLine(const QString& rest)
{
    static const QRegularExpression form(QStringLiteral("^SESSION: stop→pasted \\d+ms \\((.*)\\)$"));
    for (const QString& line : debugLogLines()) {
        const auto match = form.match(line);
        if (match.hasMatch() && QRegularExpression(QStringLiteral("^") + rest + QStringLiteral("$")).match(match.captured(1)).hasMatch())
            return true;
    }
    return false;
}

}  // namespace

class DictationServicesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cloudDictation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("localLoaded");
        QTest::addColumn<QString>("localReply");
        QTest::addColumn<QString>("output");  // empty: nothing delivered
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("error");
        QTest::newRow("cloud answers") << 200 << true << QString() << "hello from the cloud" << "groq" << QString();
        QTest::newRow("cloud fails, local model loaded")
            << 500 << true << "hello from the device" << "hello from the device" << "local" << QString();
        QTest::newRow("cloud fails, no local model")
            << 500 << false << QString() << QString() << QString()
            << "Cloud transcription failed. Check your connection or switch Cloud off after the local model loads.";
        QTest::newRow("cloud and local fail")
            << 500 << true << "throw:model file damaged" << QString() << QString()
            << "Cloud and local transcription both failed. Your document was not changed.";
    }
    void cloudDictation()
    {
        QFETCH(int, status);
        QFETCH(bool, localLoaded);
        QFETCH(QString, localReply);
        QFETCH(QString, output);
        QFETCH(QString, engine);
        QFETCH(QString, error);
        Services s;
        playField(s);
        s.groq.speech(status, QStringLiteral("hello from the cloud"));
        s.model.localModelLoaded = localLoaded;
        if (!localReply.isEmpty())
            s.model.script({localReply});
        s.model.setHindiMode(true);
        s.model.setOutputMode(OutputMode::raw);  // no language model in between
        s.finishCloud(2.0);
        QTRY_VERIFY(s.model.finishings == 1 || s.model.cloudTranscriptionError());
        QTRY_VERIFY(!s.model.isProcessing());

        QCOMPARE(s.groq.speechRequests(), 1);  // the whole recording, once
        QCOMPARE(s.groq.lastAudioBytes(), size_t(44 + 2 * 32000));
        QCOMPARE(s.groq.lastLanguage(), std::string("hi"));
        QCOMPARE(s.model.cloudTranscriptionError().value_or(QString()), error);
        // A dictation lost to the cloud is told on the desktop too, not only in the tray's status.
        QCOMPARE(s.model.notices.posted.size(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty())
            QCOMPARE(s.model.notices.posted.first().body, error);
        if (status != 200) {
            QCOMPARE(debugLogCount(QStringLiteral("Groq transcription failed: ")), 1);
            if (localLoaded)
                QCOMPARE(s.model.languages(), QStringList{"hi"});
        }
        if (localReply.startsWith(QLatin1String("throw:")))
            QVERIFY(debugLogLines().contains(QStringLiteral("Groq local fallback failed: model file damaged")));
        if (output.isEmpty()) {
            QVERIFY(s.model.transcriptionHistory().isEmpty());
            QTest::qWait(50);
            QVERIFY(s.keys.sent.isEmpty());
            return;
        }
        QCOMPARE(s.model.lastTranscription(), output);
        QTRY_COMPARE(s.pasted(), output + QLatin1Char(' '));
        QVERIFY(hasTimingLine(QStringLiteral("final-chunk \\d+ms, cleanup 0ms, chars %1, engine=%2")
                                  .arg(output.size())
                                  .arg(engine)));
    }

    // Answers that are no transcript, with no local model to fall back on: nothing is pasted, and
    // the status line's text is also posted once on the desktop.
    void aFailedCloudDictationIsPostedOnTheDesktop_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("HTTP 500") << 500 << QByteArray(R"({"error":{"message":"upstream failure"}})");
        QTest::newRow("garbage") << 200 << QByteArray("\x89PNG garbage");
        QTest::newRow("empty object") << 200 << QByteArray("{}");
    }
    void aFailedCloudDictationIsPostedOnTheDesktop()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Services s;
        playField(s);
        s.groq.speechBody(status, body.toStdString());
        s.finishCloud(1.0);
        QTRY_VERIFY(s.model.cloudTranscriptionError());
        const QString error = QStringLiteral(
            "Cloud transcription failed. Check your connection or switch Cloud off after the local model loads.");
        QCOMPARE(*s.model.cloudTranscriptionError(), error);
        QCOMPARE(s.model.notices.posted.size(), 1);
        QCOMPARE(s.model.notices.posted.first().title, QStringLiteral("Murmora"));
        QCOMPARE(s.model.notices.posted.first().body, error);
        QVERIFY(s.keys.sent.isEmpty());
        QVERIFY(s.model.transcriptionHistory().isEmpty());
    }

    // A cloud transcript enters the buffer, the history and the paste without control characters.
    void aCloudTranscriptIsPastedWithoutControlCharacters_data()
    {
        addServerTextShapeRows();
    }
    void aCloudTranscriptIsPastedWithoutControlCharacters()
    {
        QFETCH(QString, sent);
        QFETCH(QString, cleaned);
        Services s;
        playField(s);
        s.groq.speech(200, sent);
        s.model.setOutputMode(OutputMode::raw);
        s.finishCloud(1.0);
        QTRY_COMPARE(s.model.finishings, 1);
        QTRY_VERIFY(!s.model.isProcessing());
        QCOMPARE(s.model.transcriptionHistory().size(), 1);
        QCOMPARE(s.model.transcriptionHistory().first().originalText, cleaned);
        QCOMPARE(s.model.transcriptionHistory().first().cleanedText, cleaned);
        QTRY_COMPARE(s.pasted(), cleaned + QLatin1Char(' '));
    }

    void cleanMode_data()
    {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("truncationLine");
        QTest::addColumn<int>("requests");
        const QStringList tenChars{"one", "two", "ab"};  // "one two ab": 10 characters, limit 6
        QTest::newRow("accepted") << QStringList{"we shipped it", "today period"} << "We shipped it today."
                                  << "We shipped it today." << QString() << 1;
        QTest::newRow("six of ten is enough") << tenChars << "abcdef" << "abcdef" << QString() << 1;
        QTest::newRow("five of ten is cut off")
            << tenChars << "abcde" << "one two ab"
            << "SESSION: cleanup 5 vs raw 10 — suspected truncation, using punctuation fallback" << 1;
        QTest::newRow("skip marker, short dictation") << tenChars << "[SKIP]" << "one two ab"
                                                      << "SESSION: cleanup 0 vs raw 10 — suspected truncation, using punctuation fallback" << 1;
        QTest::newRow("answer equal to the dictation") << tenChars << "one two ab" << "one two ab" << QString() << 1;
        QTest::newRow("two words: no request") << QStringList{"hello", "there"} << "Hello there!" << "hello there"
                                               << QString() << 0;
    }
    void cleanMode()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QString, answer);
        QFETCH(QString, output);
        QFETCH(QString, truncationLine);
        QFETCH(int, requests);
        Services s;
        playField(s);
        s.groq.chat(200, answer);
        s.dictate(chunks);
        QCOMPARE(s.groq.chatRequests(), requests);
        QCOMPARE(s.model.lastTranscription(), output);
        QCOMPARE(debugLogCount(QStringLiteral("SESSION: cleanup ")), truncationLine.isEmpty() ? 0 : 1);
        if (!truncationLine.isEmpty())
            QVERIFY(debugLogLines().contains(truncationLine));
        if (requests == 0)
            QVERIFY(hasTimingLine(QStringLiteral("final-chunk \\d+ms, cleanup 0ms, chars .*")));
        QTRY_COMPARE(s.pasted(), output + QLatin1Char(' '));
    }

    void summaryIgnoresTheCleanupSwitch()
    {
        for (const QString& answer : {QStringLiteral("A plan for Monday."), QString()}) {
            Services s;
            playField(s);
            s.model.setOutputMode(OutputMode::summary);
            s.model.setLlmCleanupEnabled(false);
            s.groq.chat(200, answer);
            s.dictate({QStringLiteral("we meet on monday"), QStringLiteral("to plan the week")});
            QCOMPARE(s.groq.chatRequests(), 1);
            QCOMPARE(s.model.lastTranscription(), answer);
            QTRY_COMPARE(s.pasted(), answer + QLatin1Char(' '));  // an empty summary is a single space
        }
    }

    void signedInDictationIsSavedWithItsRowValues()
    {
        BackendDouble backend;
        backend.setNow(QDateTime::currentSecsSinceEpoch());
        FakeKeychain sessionStore;
        SupabaseService service(BackendConfiguration{backend.url(), backend.apiKey()}, sessionStore);
        const QString email = QStringLiteral("writer@example.com");
        QVERIFY(service.sendSignInCode(email).result());
        const std::optional<BackendUser> user = service.verifySignInCode(email, backend.codeFor(email)).result();
        QVERIFY(user);

        Services s;
        playField(s);
        s.model.backendService = &service;
        s.model.setCurrentUser(user);
        s.model.setSelectedModel(WhisperModelSize::small);

        // A local clean-mode dictation with an accepted answer, 2.5 s of audio.
        s.groq.chat(200, QStringLiteral("Ship it on Friday."));
        s.dictate({QStringLiteral("ship it"), QStringLiteral("on friday")}, 1.25);
        QTRY_COMPARE(backend.storedRows().size(), 1);
        QJsonObject row = backend.storedRows().last();
        QCOMPARE(row.value("raw_text").toString(), QStringLiteral("ship it on friday"));
        QCOMPARE(row.value("cleaned_text").toString(), QStringLiteral("Ship it on Friday."));
        QCOMPARE(row.value("language").toString(), QStringLiteral("en-IN"));
        QCOMPARE(row.value("model_used").toString(), QStringLiteral("whisper-small"));
        QCOMPARE(row.value("llm_cleanup_model").toString(), QStringLiteral("Llama 4 Scout"));
        QCOMPARE(row.value("duration_seconds").toInteger(), 2);
        QCOMPARE(row.value("word_count").toInteger(), 4);
        QCOMPARE(row.value("char_count").toInteger(), 18);

        // A cloud dictation in Hindi mode that fell back to the local model; raw mode, so no
        // language-model label; less than a second of audio still counts as 0 s.
        s.model.setOutputMode(OutputMode::raw);
        s.model.setHindiMode(true);
        s.groq.speech(500, QString());
        s.model.localModelLoaded = true;
        s.model.script({QStringLiteral("namaste duniya")});
        s.finishCloud(0.5);
        QTRY_COMPARE(backend.storedRows().size(), 2);
        row = backend.storedRows().last();
        QCOMPARE(row.value("language").toString(), QStringLiteral("hi-IN"));
        QCOMPARE(row.value("model_used").toString(), QStringLiteral("whisper-small"));
        QVERIFY(row.value("llm_cleanup_model").isNull() || row.value("llm_cleanup_model").isUndefined());
        QCOMPARE(row.value("duration_seconds").toInteger(), 0);
        QVERIFY(hasTimingLine(QStringLiteral("final-chunk \\d+ms, cleanup 0ms, chars 14, engine=local")));

        // A cloud answer is stored as the cloud model's.
        s.groq.speech(200, QStringLiteral("from the cloud"));
        s.finishCloud(1.0);
        QTRY_COMPARE(backend.storedRows().size(), 3);
        QCOMPARE(backend.storedRows().last().value("model_used").toString(), QStringLiteral("groq-whisper-large-v3-turbo"));

        // Signed out: nothing is sent.
        s.model.setCurrentUser(std::nullopt);
        s.dictate({QStringLiteral("private words")});
        QTest::qWait(200);
        QCOMPARE(backend.insertBodies().size(), 3);
    }
};

MURMORA_TEST_MAIN(DictationServicesTest)
#include "DictationServicesTest.moc"
