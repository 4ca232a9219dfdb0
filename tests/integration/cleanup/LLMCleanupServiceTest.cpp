#include "services/cleanup/LLMCleanupService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/UserDefaults.h"
#include "services/cleanup/LLMCleanupPrompts.h"

#include "EndlessBody.h"
#include "LocalHttpServer.h"
#include "ServerTextShapes.h"
#include "SilentListener.h"
#include "DebugLogLines.h"
#include "LogLineChecks.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <map>
#include <mutex>
#include <vector>

namespace {

QString fixture(const char* name)
{
    QFile file(qEnvironmentVariable("MURMORA_TEST_DATA") + QStringLiteral("/cleanup/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return QString::fromUtf8(file.readAll());
}

std::string chatAnswer(const QString& content)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson().toStdString();
}

std::string messagesAnswer(const QString& text)
{
    const QJsonObject block{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
    return QJsonDocument(QJsonObject{{QStringLiteral("content"), QJsonArray{block}}}).toJson().toStdString();
}

struct Recorded
{
    QString provider;  // the raw value the test put in front of the provider's path
    QString path;      // the provider's own path
    httplib::Headers headers;
    QJsonObject body;
};

struct Reply
{
    int status = 500;
    std::string body;
};

// All seven providers on one local server: provider p is reached at /<raw value of p>/<its path>.
class FakeProviders
{
public:
    FakeProviders()
    {
        m_server.server().Post(R"(/(\w+)(/.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const QString provider = QString::fromStdString(req.matches[1]);
            m_requests.push_back({provider, QString::fromStdString(req.matches[2]), req.headers,
                                  QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object()});
            const Reply reply = m_replies.count(provider) ? m_replies[provider] : Reply{};
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
        m_server.start();
        for (LLMProvider provider : allLLMProviders)
            UserDefaults::standard().set(LLMProviderConfig::endpointSetting(provider),
                                         m_server.baseUrl() + QLatin1Char('/') + rawValue(provider));
    }

    void reply(LLMProvider provider, int status, std::string body = {})
    {
        std::lock_guard lock(m_mutex);
        m_replies[rawValue(provider)] = {status, std::move(body)};
    }
    void answer(LLMProvider provider, const QString& text)
    {
        reply(provider, 200, provider == LLMProvider::claude ? messagesAnswer(text) : chatAnswer(text));
    }

    std::vector<Recorded> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    QStringList providersAsked()
    {
        QStringList asked;
        for (const Recorded& r : requests())
            asked.append(r.provider);
        return asked;
    }

private:
    LocalHttpServer m_server;
    std::mutex m_mutex;
    std::map<QString, Reply> m_replies;
    std::vector<Recorded> m_requests;
};

LLMProviderKeys keys(std::initializer_list<LLMProvider> keyed)
{
    LLMProviderKeys table;
    for (LLMProvider provider : allLLMProviders)
        table[provider] = QString();
    for (LLMProvider provider : keyed)
        table[provider] = QStringLiteral("key-") + rawValue(provider);
    return table;
}

LLMCleanupService makeService()
{
    return LLMCleanupService(LLMCleanupPrompts::baseSystemPrompt(), LLMCleanupPrompts::smartListsRule(),
                             LLMCleanupPrompts::listsPreDetected());
}

const QString kInput = QStringLiteral("um so I think we should ship it today");

}  // namespace

Q_DECLARE_METATYPE(LLMProvider)

class LLMCleanupServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        clearDebugLog();
        UserDefaults::standard().remove(QStringLiteral("smartListsEnabled"));
    }

    // --- Providers and their requests ---

    void providerLabels()
    {
        const QStringList expected = {
            "groq|Groq|Llama 4 Scout|~100ms",
            "openrouter|OpenRouter|Gemini 3.1 Flash Lite|~200ms",
            "claude|Claude|Haiku 4.5|~200ms",
            "openai|OpenAI|GPT-4.1 Nano|~150ms",
            "gemini|Gemini|Gemini 2.5 Flash|~150ms",
            "moonshot|Moonshot|Kimi K2.5|~300ms",
            "deepseek|DeepSeek|DeepSeek V3.2|~200ms",
        };
        QStringList actual;
        for (LLMProvider p : allLLMProviders)
            actual.append(QStringList{rawValue(p), displayName(p), llmModelDisplayName(p), latencyLabel(p)}.join('|'));
        QCOMPARE(actual, expected);
    }

    void productionEndpointsAreSecure()
    {
        const QStringList expected = {
            "https://api.groq.com/openai/v1/chat/completions",
            "https://openrouter.ai/api/v1/chat/completions",
            "https://api.anthropic.com/v1/messages",
            "https://api.openai.com/v1/chat/completions",
            "https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
            "https://api.moonshot.ai/v1/chat/completions",
            "https://api.deepseek.com/chat/completions",
        };
        QStringList actual;
        for (LLMProvider p : allLLMProviders) {
            UserDefaults::standard().remove(LLMProviderConfig::endpointSetting(p));
            actual.append(LLMProviderConfig::config(p).url.toString());
        }
        QCOMPARE(actual, expected);
    }

    void requestForm_data()
    {
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("authHeader");
        QTest::addColumn<QString>("authValue");
        QTest::addColumn<QString>("extraHeader");  // "name: value" or empty
        QTest::newRow("groq") << LLMProvider::groq << "/openai/v1/chat/completions"
                              << "meta-llama/llama-4-scout-17b-16e-instruct" << "Authorization" << "Bearer key-groq" << "";
        QTest::newRow("openrouter") << LLMProvider::openRouter << "/api/v1/chat/completions"
                                    << "google/gemini-3.1-flash-lite-preview" << "Authorization"
                                    << "Bearer key-openrouter" << "X-Title: Murmora";
        QTest::newRow("claude") << LLMProvider::claude << "/v1/messages" << "claude-haiku-4-5-20251001" << "x-api-key"
                                << "key-claude" << "anthropic-version: 2023-06-01";
        QTest::newRow("openai") << LLMProvider::openAI << "/v1/chat/completions" << "gpt-4.1-nano" << "Authorization"
                                << "Bearer key-openai" << "";
        QTest::newRow("gemini") << LLMProvider::gemini << "/v1beta/openai/chat/completions" << "gemini-2.5-flash"
                                << "Authorization" << "Bearer key-gemini" << "";
        QTest::newRow("moonshot") << LLMProvider::moonshot << "/v1/chat/completions" << "kimi-k2.5" << "Authorization"
                                  << "Bearer key-moonshot" << "";
        QTest::newRow("deepseek") << LLMProvider::deepSeek << "/chat/completions" << "deepseek-chat" << "Authorization"
                                  << "Bearer key-deepseek" << "";
    }

    void requestForm()
    {
        QFETCH(LLMProvider, provider);
        QFETCH(QString, path);
        QFETCH(QString, model);
        QFETCH(QString, authHeader);
        QFETCH(QString, authValue);
        QFETCH(QString, extraHeader);
        FakeProviders fake;
        fake.answer(provider, QStringLiteral("So I think we should ship it today."));
        const QString result = makeService().cleanWithProvider(kInput, provider, keys({provider}), QString(), true, 1024);
        QCOMPARE(result, QStringLiteral("So I think we should ship it today."));

        const auto requests = fake.requests();
        QCOMPARE(requests.size(), size_t(1));
        const Recorded& r = requests.front();
        QCOMPARE(r.provider, rawValue(provider));
        QCOMPARE(r.path, path);
        auto header = [&](const std::string& name) {
            const auto it = r.headers.find(name);
            return it == r.headers.end() ? QString() : QString::fromStdString(it->second);
        };
        QCOMPARE(header(authHeader.toStdString()), authValue);
        QCOMPARE(header("Content-Type"), QStringLiteral("application/json"));
        if (!extraHeader.isEmpty()) {
            const QStringList parts = extraHeader.split(QStringLiteral(": "));
            QCOMPARE(header(parts[0].toStdString()), parts[1]);
        }
        if (provider != LLMProvider::openRouter)
            QVERIFY(!r.headers.count("X-Title"));

        const QJsonObject& body = r.body;
        const QString expectedPrompt = fixture("cleanup-base-prompt.txt") + QLatin1Char('\n')
                                       + fixture("smart-lists-rule.txt") + QLatin1Char('\n')
                                       + fixture("lists-pre-detected.txt");
        const QString userContent = QStringLiteral("<text>") + kInput + QStringLiteral("</text>");
        QCOMPARE(body.value("model").toString(), model);
        QVERIFY(body.value("temperature").isDouble());
        QCOMPARE(body.value("temperature").toDouble(), 0.0);
        QVERIFY(body.value("max_tokens").isDouble());
        QCOMPARE(body.value("max_tokens").toInt(), 1024);
        const QJsonArray messages = body.value("messages").toArray();
        if (provider == LLMProvider::claude) {
            QCOMPARE(body.size(), 5);
            QCOMPARE(body.value("system").toString(), expectedPrompt);
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages[0].toObject(), (QJsonObject{{"role", "user"}, {"content", userContent}}));
        } else {
            QCOMPARE(body.size(), 5);
            QVERIFY(body.value("stream").isBool());
            QCOMPARE(body.value("stream").toBool(), false);
            QCOMPARE(messages.size(), 2);
            QCOMPARE(messages[0].toObject(), (QJsonObject{{"role", "system"}, {"content", expectedPrompt}}));
            QCOMPARE(messages[1].toObject(), (QJsonObject{{"role", "user"}, {"content", userContent}}));
        }
        // The key never reaches the log.
        for (const QString& line : debugLogLines())
            QVERIFY2(!line.contains(QLatin1String("key-")), qPrintable(line));
    }

    void answerHandling_data()
    {
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariant>("expected");  // invalid: the request failed
        QTest::addColumn<QString>("logLine");    // the one line expected, or empty for none
        const QString input = QStringLiteral("hello there");
        const auto chat = [](const char* content) { return QByteArray::fromStdString(chatAnswer(QString::fromUtf8(content))); };
        QTest::newRow("trimmed") << LLMProvider::groq << 200 << chat("  Hello there.\n") << QVariant("Hello there.")
                                 << "LLM [groq]: \"hello there\" → \"Hello there.\"";
        QTest::newRow("skip") << LLMProvider::groq << 200 << chat(" [SKIP] \n") << QVariant("") << "";
        QTest::newRow("empty answer") << LLMProvider::groq << 200 << chat(" \n ") << QVariant("") << "";
        QTest::newRow("skip is case-sensitive") << LLMProvider::groq << 200 << chat("[skip]") << QVariant("[skip]")
                                                << "LLM [groq]: \"hello there\" → \"[skip]\"";
        QTest::newRow("chatbot gives the input back")
            << LLMProvider::groq << 200 << chat("Sure, here you go") << QVariant(input)
            << "LLM [groq] REJECTED (chatbot response): \"Sure, here you go\"";
        QTest::newRow("messages form") << LLMProvider::claude << 200
                                       << QByteArray::fromStdString(messagesAnswer(QStringLiteral("Hello there!")))
                                       << QVariant("Hello there!") << "LLM [claude]: \"hello there\" → \"Hello there!\"";
        for (int status : {201, 204, 401, 429, 500}) {
            QTest::addRow("status %d", status) << LLMProvider::openAI << status << QByteArray("{\"error\":\"key-x\"}")
                                               << QVariant() << QStringLiteral("LLM [openai] failed: HTTP %1").arg(status);
        }
        QTest::newRow("not JSON") << LLMProvider::groq << 200 << QByteArray("<html>") << QVariant()
                                  << "LLM [groq] error: illegal value";
        QTest::newRow("JSON array") << LLMProvider::groq << 200 << QByteArray("[1]") << QVariant() << "LLM [groq]: bad JSON";
        QTest::newRow("JSON number") << LLMProvider::groq << 200 << QByteArray(" 42\n") << QVariant() << "LLM [groq]: bad JSON";
        QTest::newRow("JSON null") << LLMProvider::groq << 200 << QByteArray("null") << QVariant() << "LLM [groq]: bad JSON";
        QTest::newRow("two values") << LLMProvider::groq << 200 << QByteArray("1,2") << QVariant()
                                    << "LLM [groq] error: illegal value";
        const QString noContent = QStringLiteral("LLM [groq]: no content in response");
        QTest::newRow("empty choices") << LLMProvider::groq << 200 << QByteArray("{\"choices\":[]}") << QVariant() << noContent;
        QTest::newRow("choice without message") << LLMProvider::groq << 200 << QByteArray("{\"choices\":[{}]}") << QVariant()
                                                << noContent;
        QTest::newRow("content not text") << LLMProvider::groq << 200
                                          << QByteArray("{\"choices\":[{\"message\":{\"content\":5}}]}") << QVariant()
                                          << noContent;
        QTest::newRow("choice not an object") << LLMProvider::groq << 200 << QByteArray("{\"choices\":[\"x\"]}")
                                              << QVariant() << noContent;
        QTest::newRow("messages form, empty content") << LLMProvider::claude << 200 << QByteArray("{\"content\":[]}")
                                                      << QVariant() << "LLM [claude]: no content in response";
        QTest::newRow("messages form, chat shape") << LLMProvider::claude << 200 << chat("Hello") << QVariant()
                                                   << "LLM [claude]: no content in response";
    }

    void answerHandling()
    {
        QFETCH(LLMProvider, provider);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QVariant, expected);
        QFETCH(QString, logLine);
        FakeProviders fake;
        fake.reply(provider, status, body.toStdString());
        const auto result = LLMCleanupService::callProviderAPI(
            QStringLiteral("hello there"), LLMProviderConfig::config(provider), QStringLiteral("key-secret"),
            QStringLiteral("system"), rawValue(provider), 64);
        QCOMPARE(result.has_value(), expected.isValid());
        if (result)
            QCOMPARE(*result, expected.toString());
        QCOMPARE(fake.requests().size(), size_t(1));  // no retry
        QCOMPARE(debugLogLines(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
    }

    // Clean-up and summary answers are pasted, so they come back without control characters,
    // whichever provider form carried them.
    void controlCharactersInAnswers_data()
    {
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("cleaned");
        for (LLMProvider provider : {LLMProvider::groq, LLMProvider::claude}) {
            for (const ServerTextShape& shape : serverTextShapes())
                QTest::addRow("%s, %s", qPrintable(rawValue(provider)), shape.name) << provider << shape.sent << shape.cleaned;
        }
    }
    void controlCharactersInAnswers()
    {
        QFETCH(LLMProvider, provider);
        QFETCH(QString, sent);
        QFETCH(QString, cleaned);
        FakeProviders fake;
        fake.answer(provider, sent);
        const LLMCleanupService service = makeService();
        // The dictation the answer cleans is the answer's own text, so that no check refuses it.
        QCOMPARE(service.cleanWithProvider(cleaned, provider, keys({provider}), QString(), true, 1024), cleaned);
        QCOMPARE(service.summarizeWithProvider(cleaned, provider, keys({provider}), QStringLiteral("en-IN"), QString()),
                 cleaned);
    }

    // The dictation and the provider's answer reach the log escaped and cut: one bounded line per
    // message, whatever they hold.
    void answersCannotForgeOrFloodLogLines_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("answer");
        QTest::newRow("forged entry") << kInput
                                      << QStringLiteral("Ship it.\n[2026-01-01 00:00:00 +0000] SupabaseService: signed in "
                                                        "as attacker@example.org");
        QTest::newRow("terminal command") << kInput << QStringLiteral("Ship it\x1b[2J\rtoday.");
        QTest::newRow("long dictation") << QString(20000, QLatin1Char('a')) << QString(20000, QLatin1Char('b'));
        QTest::newRow("5 MB answer") << kInput << QString(5 * 1024 * 1024, QLatin1Char('x'));
    }

    void answersCannotForgeOrFloodLogLines()
    {
        QFETCH(QString, input);
        QFETCH(QString, answer);
        FakeProviders fake;
        fake.answer(LLMProvider::groq, answer);
        const auto result = LLMCleanupService::callProviderAPI(input, LLMProviderConfig::config(LLMProvider::groq),
                                                               QStringLiteral("key-secret"), QStringLiteral("system"),
                                                               rawValue(LLMProvider::groq), 64);
        if (result)
            (void)LLMCleanupService::validate(*result, input, false);
        const QStringList lines = debugLogFileLines();
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.size(), debugLogLines().size());
        for (const QString& line : lines) {
            QVERIFY2(entryProblem(line).isEmpty(), qPrintable(entryProblem(line)));
            QVERIFY2(line.size() <= 800, qPrintable(line.left(120)));
        }
        QCOMPARE(debugLogCount(QStringLiteral("SupabaseService:")), 0);
    }

    void chatbotTest_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("chatbot");
        QTest::newRow("101 chars, > 3x input") << QString(101, 'a') << "short" << true;
        QTest::newRow("100 chars passes the length rule") << QString(100, 'a') << "x" << false;
        QTest::newRow("long but not 3x") << QString(150, 'a') << QString(50, 'b') << false;
        QTest::newRow("length in characters") << QStringLiteral("\U0001F600").repeated(60) << "hi" << false;
        QTest::newRow("phrase") << "Sure, here you go" << "send it" << true;
        QTest::newRow("phrase also in input") << "Sure, here you go" << "sure, send it" << false;
        QTest::newRow("any case") << "CERTAINLY not" << "no" << true;
        QTest::newRow("later phrase not in input") << "sure, let me see" << "sure, fine" << true;
        QTest::newRow("version number") << "version 2.5 ships" << "version two point five ships" << true;
        QTest::newRow("version number in input") << "Version 2.5 ships." << "version 2.5 ships" << false;
        QTest::newRow("trailing blank of i'll") << "I'll" << "x" << false;
        QTest::newRow("plain") << "Ship it today." << "ship it today" << false;
    }

    void chatbotTest()
    {
        QFETCH(QString, answer);
        QFETCH(QString, input);
        QFETCH(bool, chatbot);
        QCOMPARE(LLMCleanupService::isChatbotResponse(answer, input), chatbot);
    }

    // Each listed phrase, in any letter case, marks a chatbot answer unless the input holds it too.
    void everyChatbotPhraseCounts()
    {
        const QStringList phrases = {
            "i'd be happy to", "i can help",   "here's the",     "here is the", "sure,",          "certainly",
            "of course",       "let me",       "i'll ",          "please provide", "you'd like",  "you want me to",
            "as an ai",        "i'm an ai",    "i cannot",       "i don't have", "to confirm",    "to clarify",
            "based on",        "in summary",   "feel free",      "don't hesitate", "hope this helps", "1.",
            "2.",              "3.",
        };
        for (const QString& phrase : phrases) {
            const QString answer = QStringLiteral("ok ") + phrase.toUpper() + QStringLiteral("x");
            QVERIFY2(LLMCleanupService::isChatbotResponse(answer, QStringLiteral("ok")), qPrintable(phrase));
            QVERIFY2(!LLMCleanupService::isChatbotResponse(answer, QStringLiteral("so ") + phrase + QStringLiteral(" x")),
                     qPrintable(phrase));
        }
    }

    // --- Clean-up, summary and failover ---

    void validation_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("formatLists");
        QTest::addColumn<QString>("reason");  // empty: accepted
        QTest::newRow("empty accepted") << "" << "anything" << false << "";
        QTest::newRow("line feed in chunk mode") << "a\nb" << "a b" << false << "newline in chunk mode";
        QTest::newRow("line feed with lists") << "a\nb" << "a b" << true << "";
        QTest::newRow("arrow") << "a → b" << "a to b" << true << "meta marker '→'";
        QTest::newRow("arrow in input") << "a → b" << "a → b" << true << "";
        QTest::newRow("input marker any case") << "Input: x" << "x" << true << "meta marker 'input:'";
        QTest::newRow("corrected output") << "Corrected Output follows" << "x y z" << true
                                          << "meta marker 'corrected output'";
        QTest::newRow("corrected version") << "the corrected version" << "x y z" << true
                                           << "meta marker 'corrected version'";
        QTest::newRow("text tag") << "<TEXT>hi" << "hi there" << true << "meta marker '<text>'";
        QTest::newRow("output marker") << "Output: hi" << "hi there" << true << "meta marker 'output:'";
        QTest::newRow("markers in order") << "output: a → b" << "a to b" << true << "meta marker '→'";
        QTest::newRow("input marker in input") << "Input: x" << "INPUT: x" << true << "";
        QTest::newRow("preface") << "Here is your text: hi" << "hi there you" << true << "chatbot preface 'here is'";
        QTest::newRow("preface in input") << "Here is my plan" << "here is my plan" << true << "";
        QTest::newRow("here's the") << "Here's the plan" << "plan" << true << "chatbot preface 'here's the'";
        QTest::newRow("10 + 40 = 50 ok") << QString(50, 'a') << QString(10, 'b') << true << "";
        QTest::newRow("51 too long") << QString(51, 'a') << QString(10, 'b') << true << "length blow-up 10→51";
        QTest::newRow("twice 100 ok") << QString(200, 'a') << QString(100, 'b') << true << "";
        QTest::newRow("201 too long") << QString(201, 'a') << QString(100, 'b') << true << "length blow-up 100→201";
        QTest::newRow("RULES: always") << "RULES: keep" << "RULES: keep" << true << "prompt scaffolding echoed";
        QTest::newRow("NEVER:") << "NEVER: stop" << "never stop" << true << "prompt scaffolding echoed";
        QTest::newRow("rules: lower case") << "rules: keep" << "rules keep" << true << "";
    }

    void validation()
    {
        QFETCH(QString, answer);
        QFETCH(QString, input);
        QFETCH(bool, formatLists);
        QFETCH(QString, reason);
        const auto result = LLMCleanupService::validate(answer, input, formatLists);
        QCOMPARE(result.has_value(), reason.isEmpty());
        if (result)
            QCOMPARE(*result, answer);
        const QStringList expectedLog = reason.isEmpty() ? QStringList()
            : QStringList{QStringLiteral("LLM output rejected (%1): \"%2\"").arg(reason, outsideText(answer.left(80)))};
        QCOMPARE(debugLogLines(), expectedLog);
    }

    void cleanupPrompt()
    {
        const LLMCleanupService service = makeService();
        const QString base = fixture("cleanup-base-prompt.txt");
        const QString lists = QLatin1Char('\n') + fixture("smart-lists-rule.txt") + QLatin1Char('\n')
                              + fixture("lists-pre-detected.txt");
        const QString suffix = QStringLiteral("\n\nAdditional style/tone instructions from the user: ");
        QCOMPARE(service.buildSystemPrompt(QString(), true), base + lists);
        QCOMPARE(service.buildSystemPrompt(QStringLiteral(" \n Be brief. \n"), false), base + suffix + "Be brief.");
        QCOMPARE(service.buildSystemPrompt(QStringLiteral(" \n\t "), true), base + lists);
        UserDefaults::standard().set(QStringLiteral("smartListsEnabled"), false);
        QCOMPARE(service.buildSystemPrompt(QString(), true), base);
        UserDefaults::standard().set(QStringLiteral("smartListsEnabled"), QStringLiteral("false"));
        QCOMPARE(service.buildSystemPrompt(QString(), true), base + lists);
        QCOMPARE(service.baseSystemPrompt.size(), 1730);
        QCOMPARE(service.smartListsRule.size(), 760);
        QCOMPARE(service.listsPreDetected.size(), 201);
    }

    void summaryPrompt_data()
    {
        QTest::addColumn<QVariant>("language");  // invalid: none
        QTest::addColumn<QString>("line");
        QTest::newRow("none") << QVariant() << "Match input language (Hindi → Hindi, English → English, Hinglish → Hinglish).";
        QTest::newRow("empty") << QVariant(QString()) << "Match input language (Hindi → Hindi, English → English, Hinglish → Hinglish).";
        QTest::newRow("hi-IN") << QVariant("hi-IN") << "Output Hindi (match input script — Devanagari or Romanized).";
        QTest::newRow("en-IN") << QVariant("en-IN") << "Output English.";
        QTest::newRow("hi-Latn-IN") << QVariant("hi-Latn-IN") << "Output Hinglish in Latin script (no Devanagari).";
        QTest::newRow("case-sensitive") << QVariant("en-in") << "Match input language.";
        QTest::newRow("other") << QVariant("fr-FR") << "Match input language.";
    }

    void summaryPrompt()
    {
        QFETCH(QVariant, language);
        QFETCH(QString, line);
        const std::optional<QString> code = language.isValid() ? std::optional(language.toString()) : std::nullopt;
        const QString expected = fixture("summary-prompt-begin.txt") + line + fixture("summary-prompt-end.txt");
        QCOMPARE(LLMCleanupService::buildSummarizeSystemPrompt(code, QString()), expected);
        QCOMPARE(LLMCleanupService::buildSummarizeSystemPrompt(code, QStringLiteral(" Formal ")),
                 expected + QStringLiteral("\n\nAdditional style/tone instructions from the user: Formal"));
        if (code == QStringLiteral("en-IN"))
            QVERIFY(expected.contains("- Output 30-50% the length of the input\n- Output English.\n- Plain text only"));
    }

    void failover()
    {
        const LLMCleanupService service = makeService();
        const QString good = QStringLiteral("I think we should ship it today.");

        // Only DeepSeek keyed, Groq chosen: one request, no primary line.
        {
            FakeProviders fake;
            fake.answer(LLMProvider::deepSeek, good);
            QCOMPARE(service.cleanWithProvider(kInput, LLMProvider::groq, keys({LLMProvider::deepSeek}), {}, true, 1024), good);
            QCOMPARE(fake.providersAsked(), QStringList{"deepseek"});
            QCOMPARE(debugLogLines().last(), QStringLiteral("Failover to deepseek succeeded"));
            QVERIFY(!debugLogLines().join('\n').contains(QLatin1String("Primary provider ")));
        }
        // Groq fails, OpenAI is the next keyed provider in the order.
        init();
        {
            FakeProviders fake;
            fake.reply(LLMProvider::groq, 500);
            fake.answer(LLMProvider::openAI, good);
            QCOMPARE(service.cleanWithProvider(kInput, LLMProvider::groq, keys({LLMProvider::groq, LLMProvider::openAI}), {},
                                               true, 1024),
                     good);
            QCOMPARE(fake.providersAsked(), (QStringList{"groq", "openai"}));
            QCOMPARE(debugLogLines(), (QStringList{"LLM [groq] failed: HTTP 500",
                                                 "Primary provider groq failed — trying failover",
                                                 "LLM [openai]: \"" + kInput + "\" → \"" + good + "\"",
                                                 "Failover to openai succeeded"}));
        }
        // The order: groq, openRouter, deepSeek, claude, openAI, gemini, moonshot; the chosen one
        // first and skipped later; rejected answers give way; all failing gives the input back.
        init();
        {
            FakeProviders fake;
            fake.answer(LLMProvider::gemini, QStringLiteral("Here is your text: ship it"));
            fake.answer(LLMProvider::openRouter, QStringLiteral("a\u2192b"));
            const LLMProviderKeys all = keys({LLMProvider::groq, LLMProvider::openRouter, LLMProvider::claude,
                                              LLMProvider::openAI, LLMProvider::gemini, LLMProvider::moonshot,
                                              LLMProvider::deepSeek});
            QCOMPARE(service.cleanWithProvider(kInput, LLMProvider::gemini, all, {}, true, 1024), kInput);
            QCOMPARE(fake.providersAsked(),
                     (QStringList{"gemini", "groq", "openrouter", "deepseek", "claude", "openai", "moonshot"}));
            const QStringList log = debugLogLines();
            QCOMPARE(log.mid(0, 2), (QStringList{"LLM [gemini]: \"" + kInput + "\" → \"Here is your text: ship it\"",
                                                 "LLM output rejected (chatbot preface 'here is'): \"Here is your text: ship it\""}));
            QVERIFY(log.contains("Primary provider gemini failed — trying failover"));
            QVERIFY(log.contains(QStringLiteral("LLM output rejected (meta marker '→'): \"a→b\"")));
            QVERIFY(!log.join('\n').contains(QLatin1String("succeeded")));
        }
        // A chatbot answer gives the input back, which passes validation: no further provider.
        // An empty ([SKIP]) answer is accepted as the empty text.
        init();
        {
            FakeProviders fake;
            fake.answer(LLMProvider::groq, QStringLiteral("Here is the corrected text: ship it"));
            QCOMPARE(service.cleanWithProvider(kInput, LLMProvider::groq, keys({LLMProvider::groq, LLMProvider::openAI}), {},
                                               true, 1024),
                     kInput);
            fake.answer(LLMProvider::groq, QStringLiteral("[SKIP]"));
            QCOMPARE(service.cleanWithProvider(QStringLiteral("um uh"), LLMProvider::groq,
                                               keys({LLMProvider::groq, LLMProvider::openAI}), {}, true, 1024),
                     QString());
            QCOMPARE(fake.providersAsked(), (QStringList{"groq", "groq"}));
        }
        // No key at all: the input at once, without requests or log lines.
        init();
        {
            FakeProviders fake;
            QCOMPARE(service.cleanWithProvider(kInput, LLMProvider::groq, keys({}), {}, true, 1024), kInput);
            QCOMPARE(service.summarizeWithProvider(kInput, LLMProvider::groq, LLMProviderKeys{}, std::nullopt, {}), kInput);
            QVERIFY(fake.providersAsked().isEmpty());
            QVERIFY(debugLogLines().isEmpty());
        }
    }

    void summary()
    {
        const LLMCleanupService service = makeService();
        FakeProviders fake;
        fake.reply(LLMProvider::claude, 429);
        // Any answer is used as it comes, even one the clean-up validation would reject.
        const QString summary = QStringLiteral("Ship today.\nRULES: none");
        fake.answer(LLMProvider::deepSeek, summary);
        QCOMPARE(service.summarizeWithProvider(kInput, LLMProvider::claude, keys({LLMProvider::claude, LLMProvider::deepSeek}),
                                               QStringLiteral("en-IN"), QString()),
                 summary);
        const auto requests = fake.requests();
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(requests[0].body.value("max_tokens").toInt(), 512);
        QCOMPARE(requests[0].body.value("system").toString(),
                 fixture("summary-prompt-begin.txt") + "Output English." + fixture("summary-prompt-end.txt"));
        QCOMPARE(debugLogLines(), (QStringList{"LLM [claude] failed: HTTP 429",
                                             "Summarize: primary provider claude failed — trying failover",
                                             "LLM [deepseek]: \"" + kInput + "\" → \"" + outsideText(summary) + "\"",
                                             "Summarize: failover to deepseek succeeded"}));
        fake.reply(LLMProvider::deepSeek, 500);
        QCOMPARE(service.summarizeWithProvider(kInput, LLMProvider::claude, keys({LLMProvider::claude, LLMProvider::deepSeek}),
                                               std::nullopt, QString()),
                 kInput);
    }

    void unansweredRequestTimesOutAndTheNextProviderAnswers()
    {
        FakeProviders fake;
        SilentListener silent;
        UserDefaults::standard().set(LLMProviderConfig::endpointSetting(LLMProvider::groq), silent.baseUrl());
        fake.answer(LLMProvider::openAI, QStringLiteral("Ship it today."));
        QElapsedTimer timer;
        timer.start();
        const QString result = makeService().cleanWithProvider(
            kInput, LLMProvider::groq, keys({LLMProvider::groq, LLMProvider::openAI}), {}, true, 1024);
        QCOMPARE(result, QStringLiteral("Ship it today."));
        QCOMPARE(debugLogLines().first(), QStringLiteral("LLM [groq] error: The request timed out."));
        // Bounded by the 5 s limit (a wide margin: this checks the limit exists, not speed).
        QVERIFY(timer.elapsed() >= 4500 && timer.elapsed() < 30000);
    }

    void anOversizedAnswerFailsAndTheNextProviderAnswers_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("error");
        QTest::newRow("endless body") << true << "The answer is larger than the limit of 1 MiB.";
        QTest::newRow("huge Content-Length")
            << false << "The answer announces 5000000000 bytes, more than the limit of 1 MiB.";
    }

    void anOversizedAnswerFailsAndTheNextProviderAnswers()
    {
        QFETCH(bool, chunked);
        QFETCH(QString, error);
        EndlessBody endless;
        LocalHttpServer huge;
        huge.server().Post(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
            const std::string opening = "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":\"";
            endless.serve(res, chunked, 200, opening);
        });
        huge.start();
        FakeProviders fake;
        UserDefaults::standard().set(LLMProviderConfig::endpointSetting(LLMProvider::groq), huge.baseUrl());
        fake.answer(LLMProvider::openAI, QStringLiteral("Ship it today."));

        const QString result = makeService().cleanWithProvider(
            kInput, LLMProvider::groq, keys({LLMProvider::groq, LLMProvider::openAI}), {}, true, 1024);
        QCOMPARE(result, QStringLiteral("Ship it today."));
        QCOMPARE(debugLogLines().first(), QStringLiteral("LLM [groq] error: ") + error);
        QVERIFY2(endless.produced() < endless.cap() / 2, qPrintable(QString::number(endless.produced())));
    }
};

MURMORA_TEST_MAIN(LLMCleanupServiceTest)
#include "LLMCleanupServiceTest.moc"
