#include "services/cloud/GroqTranscriptionService.h"

#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/cloud/GroqTranscriptionError.h"
#include "services/cloud/JsonDecodingError.h"
#include "services/endpoints/ServiceEndpoints.h"

#include "EndlessBody.h"
#include "LocalHttpServer.h"
#include "ServerTextShapes.h"
#include "SilentListener.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

QByteArray le16(int v)
{
    QByteArray bytes;
    bytes.append(char(v & 0xff));
    bytes.append(char((v >> 8) & 0xff));
    return bytes;
}

QByteArray le32(quint32 v)
{
    return le16(int(v & 0xffff)) + le16(int(v >> 16));
}

QByteArray wavHeader(quint32 samples)
{
    return "RIFF" + le32(36 + 2 * samples) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(16000) + le32(32000)
           + le16(2) + le16(16) + "data" + le32(2 * samples);
}

struct Captured
{
    std::string method, path, authorization, contentType, body;
    bool multipart = false;
    httplib::MultipartFormDataMap files;
};

class FakeGroq
{
public:
    FakeGroq()
    {
        // To see the raw bytes, hide the multipart type from the server library, which would
        // otherwise parse the body into parts and keep no raw copy. (The request object is not
        // const; the library only hands it out as const.)
        m_server.server().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            if (!m_parseParts) {
                auto& headers = const_cast<httplib::Request&>(req).headers;
                if (const auto it = headers.find("Content-Type"); it != headers.end()) {
                    headers.emplace("X-Raw-Content-Type", it->second);
                    headers.erase(it);
                }
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.server().Post("/openai/v1/audio/transcriptions", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const std::string type = req.has_header("X-Raw-Content-Type") ? req.get_header_value("X-Raw-Content-Type")
                                                                          : req.get_header_value("Content-Type");
            m_captured.push_back({req.method, req.path, req.get_header_value("Authorization"), type, req.body,
                                  req.is_multipart_form_data(), req.files});
            res.status = m_status;
            res.set_content(m_body, "application/json");
        });
        m_server.start();
        UserDefaults::standard().set(kGroqEndpointSetting, m_server.baseUrl());
    }
    void reply(int status, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }
    void parseParts(bool parse)
    {
        std::lock_guard lock(m_mutex);
        m_parseParts = parse;
    }
    std::vector<Captured> captured()
    {
        std::lock_guard lock(m_mutex);
        return m_captured;
    }

private:
    LocalHttpServer m_server;
    std::mutex m_mutex;
    bool m_parseParts = false;
    int m_status = 200;
    std::string m_body = R"({"text":" hello "})";
    std::vector<Captured> m_captured;
};

template <typename Error>
Error transcribeAndCatch(const std::vector<float>& samples, const QString& key)
{
    try {
        GroqTranscriptionService().transcribe(samples, key, std::nullopt);
    } catch (const Error& error) {
        return error;
    }
    qFatal("no error of the expected type");
}

// What a transcription came to: the text's length, or the error's type and description.
QString outcome(const std::vector<float>& samples)
{
    try {
        return QStringLiteral("text of %1").arg(GroqTranscriptionService().transcribe(samples, QStringLiteral("k"), std::nullopt).size());
    } catch (const GroqTranscriptionError& error) {
        return QStringLiteral("GroqTranscriptionError: ") + error.description();
    } catch (const HttpError& error) {
        return QStringLiteral("HttpError %1: ").arg(int(error.kind())) + error.description();
    } catch (const JsonDecodingError& error) {
        return QStringLiteral("JsonDecodingError: ") + error.description();
    }
}

}  // namespace

class GroqTranscriptionServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wavFile()
    {
        QCOMPARE(GroqTranscriptionService::createWAV({}), wavHeader(0));
        QCOMPARE(GroqTranscriptionService::createWAV({}).size(), 44);

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const std::vector<float> samples{1.0f, -1.0f, 2.5f, -7.0f, 0.5f, -0.5f, 0.0f, 0.99999f, 1e-5f, nan};
        QByteArray expected = wavHeader(quint32(samples.size()));
        for (int v : {32767, -32767, 32767, -32767, 16383, -16383, 0, 32766, 0, 0})
            expected += le16(v);
        QCOMPARE(GroqTranscriptionService::createWAV(samples), expected);
    }

    void requestBodyByteForByte_data()
    {
        QTest::addColumn<QVariant>("language");  // invalid: none
        QTest::newRow("no language") << QVariant();
        QTest::newRow("hindi") << QVariant(QStringLiteral("hi"));
    }

    void requestBodyByteForByte()
    {
        QFETCH(QVariant, language);
        FakeGroq groq;
        const std::vector<float> samples{0.25f, -0.25f, 1.0f};
        const std::optional<QString> code = language.isValid() ? std::optional(language.toString()) : std::nullopt;
        QCOMPARE(GroqTranscriptionService().transcribe(samples, QStringLiteral("gsk-key"), code), QStringLiteral("hello"));
        groq.parseParts(true);
        QCOMPARE(GroqTranscriptionService().transcribe(samples, QStringLiteral("gsk-key"), code), QStringLiteral("hello"));

        const auto requests = groq.captured();
        QCOMPARE(requests.size(), size_t(2));
        const Captured& r = requests[0];
        QCOMPARE(r.method, std::string("POST"));
        QCOMPARE(r.authorization, std::string("Bearer gsk-key"));
        const QRegularExpression typeForm(
            QStringLiteral("^multipart/form-data; boundary=(Murmora-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
        const auto match = typeForm.match(QString::fromStdString(r.contentType));
        QVERIFY2(match.hasMatch(), r.contentType.c_str());
        const QByteArray boundary = match.captured(1).toLatin1();
        QVERIFY(requests[1].contentType != r.contentType);  // a new boundary for every request

        const QByteArray wav = GroqTranscriptionService::createWAV(samples);
        QByteArray expected = "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"model\"\r\n\r\n"
                              + "whisper-large-v3-turbo\r\n";
        if (code)
            expected += "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"language\"\r\n\r\n" + "hi\r\n";
        expected += "--" + boundary + "\r\n"
                    + "Content-Disposition: form-data; name=\"file\"; filename=\"dictation.wav\"\r\n"
                    + "Content-Type: audio/wav\r\n\r\n" + wav + "\r\n" + "--" + boundary + "--\r\n";
        QCOMPARE(QByteArray::fromStdString(r.body), expected);

        // A real multipart parser sees the same parts.
        const Captured& parsed = requests[1];
        QVERIFY(parsed.multipart);
        QCOMPARE(parsed.files.size(), size_t(code ? 3 : 2));
        QCOMPARE(parsed.files.find("model")->second.content, std::string("whisper-large-v3-turbo"));
        const auto& file = parsed.files.find("file")->second;
        QCOMPARE(file.filename, std::string("dictation.wav"));
        QCOMPARE(file.content_type, std::string("audio/wav"));
        QVERIFY(QByteArray::fromStdString(file.content) == wav);
        if (code)
            QCOMPARE(parsed.files.find("language")->second.content, std::string("hi"));
    }

    void fiveMinuteRecordingArrivesWhole()
    {
        FakeGroq groq;
        std::vector<float> samples(5 * 60 * 16000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(std::sin(double(i) * 0.01));
        groq.reply(200, R"({"text":"long","x_groq":{"id":"1"}})");
        QCOMPARE(GroqTranscriptionService().transcribe(samples, QStringLiteral("k"), std::nullopt), QStringLiteral("long"));
        const QByteArray body = QByteArray::fromStdString(groq.captured().front().body);
        QVERIFY(body.contains(GroqTranscriptionService::createWAV(samples)));
    }

    void answers()
    {
        FakeGroq groq;
        groq.reply(200, "{\"text\":\"  word \\n\"}");
        QCOMPARE(GroqTranscriptionService().transcribe({0.1f}, QStringLiteral("k"), std::nullopt), QStringLiteral("word"));

        groq.reply(401, R"({"error":{"message":"Invalid API Key","type":"invalid_request_error"}})");
        auto api = transcribeAndCatch<GroqTranscriptionError>({0.1f}, QStringLiteral("k"));
        QCOMPARE(api.kind(), GroqTranscriptionError::Kind::apiError);
        QCOMPARE(api.statusCode(), 401);
        QCOMPARE(api.body(), QStringLiteral(R"({"error":{"message":"Invalid API Key","type":"invalid_request_error"}})"));
        QCOMPARE(api.description(), QStringLiteral("Groq transcription failed (HTTP 401)."));

        groq.reply(500, std::string("\xff\xfe broken", 9));
        api = transcribeAndCatch<GroqTranscriptionError>({0.1f}, QStringLiteral("k"));
        QCOMPARE(api.statusCode(), 500);
        QCOMPARE(api.body(), QStringLiteral("Unknown error"));

        for (const char* body : {"not json", R"({"text":5})", R"({"segments":[]})", "[]"}) {
            groq.reply(200, body);
            transcribeAndCatch<JsonDecodingError>({0.1f}, QStringLiteral("k"));
        }
    }

    // A transcript is pasted as it comes back, so it comes back without control characters.
    void controlCharactersInTheTranscript_data()
    {
        addServerTextShapeRows();
        QTest::newRow("CR LF at both ends, trimmed") << QStringLiteral("\r\n word \r\n") << QStringLiteral("word");
    }
    void controlCharactersInTheTranscript()
    {
        QFETCH(QString, sent);
        QFETCH(QString, cleaned);
        FakeGroq groq;
        groq.reply(200, QJsonDocument(QJsonObject{{QStringLiteral("text"), sent}}).toJson().toStdString());
        QCOMPARE(GroqTranscriptionService().transcribe(std::vector<float>(16000, 0.1f), QStringLiteral("k"), std::nullopt),
                 cleaned);
    }

    void anOversizedAnswerEndsTheRequest_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("error");
        QTest::newRow("endless body") << true << "The answer is larger than the limit of 1 MiB.";
        QTest::newRow("huge Content-Length")
            << false << "The answer announces 5000000000 bytes, more than the limit of 1 MiB.";
    }

    void anOversizedAnswerEndsTheRequest()
    {
        QFETCH(bool, chunked);
        QFETCH(QString, error);
        EndlessBody endless;
        LocalHttpServer huge;
        huge.server().Post("/openai/v1/audio/transcriptions", [&](const httplib::Request&, httplib::Response& res) {
            endless.serve(res, chunked, 200, "{\"text\":\"");
        });
        huge.start();
        UserDefaults::standard().set(kGroqEndpointSetting, huge.baseUrl());
        QCOMPARE(outcome({0.1f}), QStringLiteral("HttpError %1: ").arg(int(HttpError::Kind::TooLarge)) + error);
        QVERIFY2(endless.produced() < endless.cap() / 2, qPrintable(QString::number(endless.produced())));
    }

    // A transcript far longer than its audio could hold is a broken answer, never text to paste.
    void aTranscriptTooLongForItsAudioIsRefused_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("characters");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one second, at the bound") << 16000 << 1100 << true;
        QTest::newRow("one second, past the bound") << 16000 << 1101 << false;
        QTest::newRow("one second, 200000 characters") << 16000 << 200000 << false;
        QTest::newRow("one minute, a fast speaker's page") << 60 * 16000 << 3000 << true;
    }

    void aTranscriptTooLongForItsAudioIsRefused()
    {
        QFETCH(int, samples);
        QFETCH(int, characters);
        QFETCH(bool, accepted);
        FakeGroq groq;
        groq.reply(200, "{\"text\":\" " + std::string(size_t(characters), 'w') + " \"}");
        QCOMPARE(outcome(std::vector<float>(size_t(samples), 0.1f)),
                 accepted ? QStringLiteral("text of %1").arg(characters)
                          : QStringLiteral("GroqTranscriptionError: Groq returned an invalid response."));
    }

    void emptyKeySendsNothing()
    {
        FakeGroq groq;
        const auto error = transcribeAndCatch<GroqTranscriptionError>({0.1f}, QString());
        QCOMPARE(error.kind(), GroqTranscriptionError::Kind::noAPIKey);
        QCOMPARE(error.description(), QStringLiteral("Add a Groq API key in Settings."));
        QVERIFY(groq.captured().empty());
        QCOMPARE(QString::fromUtf8(GroqTranscriptionError::invalidResponse().what()),
                 QStringLiteral("Groq returned an invalid response."));
    }

    void productionEndpointIsSecure()
    {
        UserDefaults::standard().remove(kGroqEndpointSetting);
        QCOMPARE(endpointUrl(kGroqEndpointSetting, kGroqEndpointDefault, QStringLiteral("/openai/v1/audio/transcriptions")),
                 QUrl(QStringLiteral("https://api.groq.com/openai/v1/audio/transcriptions")));
    }

    void unansweredRequestTimesOut()
    {
        SilentListener silent;
        UserDefaults::standard().set(kGroqEndpointSetting, silent.baseUrl());
        QElapsedTimer timer;
        timer.start();
        const auto error = transcribeAndCatch<HttpError>({0.1f}, QStringLiteral("k"));
        QVERIFY(error.isTimeout());
        // Bounded by the 15 s limit (a wide margin: this checks the limit exists, not speed).
        QVERIFY(timer.elapsed() >= 14000 && timer.elapsed() < 60000);
    }
};

MURMORA_TEST_MAIN(GroqTranscriptionServiceTest)
#include "GroqTranscriptionServiceTest.moc"
