#include "services/cleanup/LLMProviderConfig.h"

#include "services/endpoints/ServiceEndpoints.h"

namespace {

const QString kBearer = QStringLiteral("Bearer ");
const QString kAuthorization = QStringLiteral("Authorization");

}  // namespace

QString LLMProviderConfig::endpointSetting(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::groq:
        return kGroqEndpointSetting;
    case LLMProvider::openRouter:
        return QStringLiteral("openRouterEndpointBase");
    case LLMProvider::claude:
        return QStringLiteral("claudeEndpointBase");
    case LLMProvider::openAI:
        return QStringLiteral("openAIEndpointBase");
    case LLMProvider::gemini:
        return QStringLiteral("geminiEndpointBase");
    case LLMProvider::moonshot:
        return QStringLiteral("moonshotEndpointBase");
    case LLMProvider::deepSeek:
        return QStringLiteral("deepSeekEndpointBase");
    }
    return {};
}

QString LLMProviderConfig::endpointDefault(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::groq:
        return kGroqEndpointDefault;
    case LLMProvider::openRouter:
        return QStringLiteral("https://openrouter.ai");
    case LLMProvider::claude:
        return QStringLiteral("https://api.anthropic.com");
    case LLMProvider::openAI:
        return QStringLiteral("https://api.openai.com");
    case LLMProvider::gemini:
        return QStringLiteral("https://generativelanguage.googleapis.com");
    case LLMProvider::moonshot:
        return QStringLiteral("https://api.moonshot.ai");
    case LLMProvider::deepSeek:
        return QStringLiteral("https://api.deepseek.com");
    }
    return {};
}

LLMProviderConfig LLMProviderConfig::config(LLMProvider provider)
{
    LLMProviderConfig c;
    c.authHeader = kAuthorization;
    c.authPrefix = kBearer;
    QString path;
    switch (provider) {
    case LLMProvider::groq:
        path = QStringLiteral("/openai/v1/chat/completions");
        c.model = QStringLiteral("meta-llama/llama-4-scout-17b-16e-instruct");
        break;
    case LLMProvider::openRouter:
        path = QStringLiteral("/api/v1/chat/completions");
        c.model = QStringLiteral("google/gemini-3.1-flash-lite-preview");
        c.extraHeaders.insert(QStringLiteral("X-Title"), QStringLiteral("Murmora"));
        break;
    case LLMProvider::claude:
        path = QStringLiteral("/v1/messages");
        c.model = QStringLiteral("claude-haiku-4-5-20251001");
        c.authHeader = QStringLiteral("x-api-key");
        c.authPrefix.clear();
        c.extraHeaders.insert(QStringLiteral("anthropic-version"), QStringLiteral("2023-06-01"));
        c.isAnthropic = true;
        break;
    case LLMProvider::openAI:
        path = QStringLiteral("/v1/chat/completions");
        c.model = QStringLiteral("gpt-4.1-nano");
        break;
    case LLMProvider::gemini:
        path = QStringLiteral("/v1beta/openai/chat/completions");
        c.model = QStringLiteral("gemini-2.5-flash");
        break;
    case LLMProvider::moonshot:
        path = QStringLiteral("/v1/chat/completions");
        c.model = QStringLiteral("kimi-k2.5");
        break;
    case LLMProvider::deepSeek:
        path = QStringLiteral("/chat/completions");
        c.model = QStringLiteral("deepseek-chat");
        break;
    }
    c.url = endpointUrl(endpointSetting(provider), endpointDefault(provider), path);
    return c;
}
