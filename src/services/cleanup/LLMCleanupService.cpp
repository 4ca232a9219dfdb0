#include "services/cleanup/LLMCleanupService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/cleanup/LLMCleanupPrompts.h"
#include "services/text/ServerText.h"
#include "services/text/UnicodeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <chrono>

namespace {

constexpr std::chrono::seconds kRequestTimeout{5};
// An answer holds at most the token limit of text (1024 tokens, a few KB even JSON-escaped) plus
// the provider's own members; far past that it is no answer to this request.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;
constexpr int kSummaryMaxTokens = 512;

constexpr std::array kFailoverOrder{
    LLMProvider::groq,   LLMProvider::openRouter, LLMProvider::deepSeek, LLMProvider::claude,
    LLMProvider::openAI, LLMProvider::gemini,     LLMProvider::moonshot,
};

const QString kCustomInstructionsSuffix = QStringLiteral("\n\nAdditional style/tone instructions from the user: ");
const QString kQuote = QStringLiteral("\"");

const QList<QString>& chatbotPhrases()
{
    static const QList<QString> phrases = {
        QStringLiteral("i'd be happy to"), QStringLiteral("i can help"),      QStringLiteral("here's the"),
        QStringLiteral("here is the"),     QStringLiteral("sure,"),           QStringLiteral("certainly"),
        QStringLiteral("of course"),       QStringLiteral("let me"),          QStringLiteral("i'll "),
        QStringLiteral("please provide"),  QStringLiteral("you'd like"),      QStringLiteral("you want me to"),
        QStringLiteral("as an ai"),        QStringLiteral("i'm an ai"),       QStringLiteral("i cannot"),
        QStringLiteral("i don't have"),    QStringLiteral("to confirm"),      QStringLiteral("to clarify"),
        QStringLiteral("based on"),        QStringLiteral("in summary"),      QStringLiteral("feel free"),
        QStringLiteral("don't hesitate"),  QStringLiteral("hope this helps"), QStringLiteral("1."),
        QStringLiteral("2."),              QStringLiteral("3."),
    };
    return phrases;
}

const QList<QString>& validationMarkers()
{
    static const QList<QString> markers = {
        QStringLiteral("→"),      QStringLiteral("corrected output"), QStringLiteral("corrected version"),
        QStringLiteral("<text>"), QStringLiteral("input:"),           QStringLiteral("output:"),
    };
    return markers;
}

bool isKeyed(const LLMProviderKeys& keys, LLMProvider provider)
{
    const auto it = keys.find(provider);
    return it != keys.end() && !it->second.isEmpty();
}

QString withCustomInstructions(QString prompt, const QString& customInstructions)
{
    const QString trimmed = customInstructions.trimmed();
    if (!trimmed.isEmpty())
        prompt += kCustomInstructionsSuffix + trimmed;
    return prompt;
}

QString summaryLanguageLine(const std::optional<QString>& language)
{
    if (!language || language->isEmpty())
        return QStringLiteral("Match input language (Hindi → Hindi, English → English, Hinglish → Hinglish).");
    if (*language == QLatin1String("hi-IN"))
        return QStringLiteral("Output Hindi (match input script — Devanagari or Romanized).");
    if (*language == QLatin1String("en-IN"))
        return QStringLiteral("Output English.");
    if (*language == QLatin1String("hi-Latn-IN"))
        return QStringLiteral("Output Hinglish in Latin script (no Devanagari).");
    return QStringLiteral("Match input language.");
}

QJsonObject message(const QString& role, const QString& content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// Qt's reader takes only an object or an array at the top and calls a lone number, string,
// Boolean or null an illegal value; such a body is still JSON, just not an object.
bool isJsonScalar(const QByteArray& body)
{
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + body + ']');
    return wrapped.isArray() && wrapped.array().size() == 1;
}

// The answer text of a decoded body, or nothing when a member is missing or of the wrong type.
std::optional<QString> answerText(const QJsonObject& body, bool isAnthropic)
{
    const QJsonValue list = body.value(isAnthropic ? QStringLiteral("content") : QStringLiteral("choices"));
    if (!list.isArray() || list.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue first = list.toArray().first();
    if (!first.isObject())
        return std::nullopt;
    QJsonValue text;
    if (isAnthropic) {
        text = first.toObject().value(QStringLiteral("text"));
    } else {
        const QJsonValue messageValue = first.toObject().value(QStringLiteral("message"));
        if (!messageValue.isObject())
            return std::nullopt;
        text = messageValue.toObject().value(QStringLiteral("content"));
    }
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

}  // namespace

LLMCleanupService::LLMCleanupService(QString baseSystemPrompt, QString smartListsRule, QString listsPreDetected)
    : baseSystemPrompt(std::move(baseSystemPrompt)),
      smartListsRule(std::move(smartListsRule)),
      listsPreDetected(std::move(listsPreDetected))
{
}

QString LLMCleanupService::buildSystemPrompt(const QString& customInstructions, bool formatLists) const
{
    QString prompt = baseSystemPrompt;
    if (formatLists) {
        const std::optional<bool> smartLists = UserDefaults::standard().boolValue(QStringLiteral("smartListsEnabled"));
        if (smartLists != std::optional<bool>(false))
            prompt += QLatin1Char('\n') + smartListsRule + QLatin1Char('\n') + listsPreDetected;
    }
    return withCustomInstructions(prompt, customInstructions);
}

QString LLMCleanupService::buildSummarizeSystemPrompt(const std::optional<QString>& language,
                                                      const QString& customInstructions)
{
    return withCustomInstructions(
        LLMCleanupPrompts::summaryBeginning() + summaryLanguageLine(language) + LLMCleanupPrompts::summaryEnd(),
        customInstructions);
}

std::optional<QString> LLMCleanupService::validate(const QString& answer, const QString& input, bool formatLists)
{
    if (answer.isEmpty())
        return answer;

    const QString lowerAnswer = unicodeLowercased(answer);
    const QString lowerInput = unicodeLowercased(input);
    const qsizetype answerLength = graphemeCount(answer);
    const qsizetype inputLength = graphemeCount(input);

    QString reason;
    if (!formatLists && answer.contains(QLatin1Char('\n')))
        reason = QStringLiteral("newline in chunk mode");
    for (const QString& marker : validationMarkers()) {
        if (!reason.isEmpty())
            break;
        if (lowerAnswer.contains(marker) && !lowerInput.contains(marker))
            reason = QStringLiteral("meta marker '") + marker + QLatin1Char('\'');
    }
    for (const QString& preface : {QStringLiteral("here is"), QStringLiteral("here's the")}) {
        if (!reason.isEmpty())
            break;
        if (lowerAnswer.startsWith(preface) && !lowerInput.startsWith(preface))
            reason = QStringLiteral("chatbot preface '") + preface + QLatin1Char('\'');
    }
    if (reason.isEmpty() && answerLength > std::max(2 * inputLength, inputLength + 40))
        reason = QStringLiteral("length blow-up %1→%2").arg(inputLength).arg(answerLength);
    if (reason.isEmpty() && (answer.contains(QLatin1String("RULES:")) || answer.contains(QLatin1String("NEVER:"))))
        reason = QStringLiteral("prompt scaffolding echoed");

    if (reason.isEmpty())
        return answer;
    logToFile(QStringLiteral("LLM output rejected (") + reason + QStringLiteral("): ") + kQuote
              + outsideText(graphemePrefix(answer, 80)) + kQuote);
    return std::nullopt;
}

bool LLMCleanupService::isChatbotResponse(const QString& answer, const QString& input)
{
    const qsizetype answerLength = graphemeCount(answer);
    if (answerLength > 3 * graphemeCount(input) && answerLength > 100)
        return true;
    const QString lowerAnswer = unicodeLowercased(answer);
    const QString lowerInput = unicodeLowercased(input);
    for (const QString& phrase : chatbotPhrases()) {
        if (lowerAnswer.contains(phrase) && !lowerInput.contains(phrase))
            return true;
    }
    return false;
}

std::optional<QString> LLMCleanupService::callProviderAPI(const QString& text, const LLMProviderConfig& config,
                                                          const QString& apiKey, const QString& systemPrompt,
                                                          const QString& provider, int maxTokens)
{
    const QString tag = QStringLiteral("LLM [") + provider + QLatin1Char(']');

    HttpRequest request;
    request.method = "POST";
    request.url = config.url;
    request.timeout = kRequestTimeout;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.setHeader(config.authHeader.toUtf8(), (config.authPrefix + apiKey).toUtf8());
    request.setHeader("Content-Type", "application/json");
    for (auto it = config.extraHeaders.cbegin(); it != config.extraHeaders.cend(); ++it)
        request.setHeader(it.key().toUtf8(), it.value().toUtf8());

    const QString userContent = QStringLiteral("<text>") + text + QStringLiteral("</text>");
    QJsonObject body{
        {QStringLiteral("model"), config.model},
        {QStringLiteral("temperature"), 0},
        {QStringLiteral("max_tokens"), maxTokens},
    };
    if (config.isAnthropic) {
        body.insert(QStringLiteral("system"), systemPrompt);
        body.insert(QStringLiteral("messages"), QJsonArray{message(QStringLiteral("user"), userContent)});
    } else {
        body.insert(QStringLiteral("messages"), QJsonArray{message(QStringLiteral("system"), systemPrompt),
                                                           message(QStringLiteral("user"), userContent)});
        body.insert(QStringLiteral("stream"), false);
    }
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);

    HttpResponse response;
    try {
        response = HttpClient::send(request);
    } catch (const HttpError& error) {
        logToFile(tag + QStringLiteral(" error: ") + outsideText(error.description()));
        return std::nullopt;
    }
    if (response.statusCode != 200) {
        // The error answer's body is neither read nor logged: it may echo the request.
        logToFile(tag + QStringLiteral(" failed: HTTP ") + QString::number(response.statusCode));
        return std::nullopt;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError && !isJsonScalar(response.body)) {
        logToFile(tag + QStringLiteral(" error: ") + parseError.errorString());
        return std::nullopt;
    }
    if (!document.isObject()) {
        logToFile(tag + QStringLiteral(": bad JSON"));
        return std::nullopt;
    }
    const std::optional<QString> content = answerText(document.object(), config.isAnthropic);
    if (!content) {
        logToFile(tag + QStringLiteral(": no content in response"));
        return std::nullopt;
    }

    const QString answer = cleanedServerText(*content).trimmed();
    if (answer.isEmpty() || answer == QLatin1String("[SKIP]"))
        return QString();
    if (isChatbotResponse(answer, text)) {
        logToFile(tag + QStringLiteral(" REJECTED (chatbot response): ") + kQuote
                  + outsideText(graphemePrefix(answer, 100)) + kQuote);
        return text;
    }
    logToFile(tag + QStringLiteral(": ") + kQuote + outsideText(text) + kQuote + QStringLiteral(" → ") + kQuote
              + outsideText(answer) + kQuote);
    return answer;
}

QString LLMCleanupService::cleanWithProvider(const QString& text, LLMProvider provider, const LLMProviderKeys& apiKeys,
                                             const QString& customInstructions, bool formatLists, int maxTokens) const
{
    const QString systemPrompt = buildSystemPrompt(customInstructions, formatLists);
    auto attempt = [&](LLMProvider candidate) -> std::optional<QString> {
        const std::optional<QString> answer =
            callProviderAPI(text, LLMProviderConfig::config(candidate), apiKeys.at(candidate), systemPrompt,
                            rawValue(candidate), maxTokens);
        return answer ? validate(*answer, text, formatLists) : std::nullopt;
    };

    if (isKeyed(apiKeys, provider)) {
        if (const auto accepted = attempt(provider))
            return *accepted;
        logToFile(QStringLiteral("Primary provider ") + rawValue(provider) + QStringLiteral(" failed — trying failover"));
    }
    for (LLMProvider candidate : kFailoverOrder) {
        if (candidate == provider || !isKeyed(apiKeys, candidate))
            continue;
        if (const auto accepted = attempt(candidate)) {
            logToFile(QStringLiteral("Failover to ") + rawValue(candidate) + QStringLiteral(" succeeded"));
            return *accepted;
        }
    }
    return text;
}

QString LLMCleanupService::summarizeWithProvider(const QString& text, LLMProvider provider,
                                                 const LLMProviderKeys& apiKeys,
                                                 const std::optional<QString>& language,
                                                 const QString& customInstructions) const
{
    const QString systemPrompt = buildSummarizeSystemPrompt(language, customInstructions);
    auto attempt = [&](LLMProvider candidate) {
        return callProviderAPI(text, LLMProviderConfig::config(candidate), apiKeys.at(candidate), systemPrompt,
                               rawValue(candidate), kSummaryMaxTokens);
    };

    if (isKeyed(apiKeys, provider)) {
        if (const auto answer = attempt(provider))
            return *answer;
        logToFile(QStringLiteral("Summarize: primary provider ") + rawValue(provider)
                  + QStringLiteral(" failed — trying failover"));
    }
    for (LLMProvider candidate : kFailoverOrder) {
        if (candidate == provider || !isKeyed(apiKeys, candidate))
            continue;
        if (const auto answer = attempt(candidate)) {
            logToFile(QStringLiteral("Summarize: failover to ") + rawValue(candidate) + QStringLiteral(" succeeded"));
            return *answer;
        }
    }
    return text;
}
