#include "services/cleanup/LLMProvider.h"

QString rawValue(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::groq:
        return QStringLiteral("groq");
    case LLMProvider::openRouter:
        return QStringLiteral("openrouter");
    case LLMProvider::claude:
        return QStringLiteral("claude");
    case LLMProvider::openAI:
        return QStringLiteral("openai");
    case LLMProvider::gemini:
        return QStringLiteral("gemini");
    case LLMProvider::moonshot:
        return QStringLiteral("moonshot");
    case LLMProvider::deepSeek:
        return QStringLiteral("deepseek");
    }
    return {};
}

std::optional<LLMProvider> llmProviderFromRaw(const QString& raw)
{
    for (LLMProvider provider : allLLMProviders) {
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

QString displayName(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::groq:
        return QStringLiteral("Groq");
    case LLMProvider::openRouter:
        return QStringLiteral("OpenRouter");
    case LLMProvider::claude:
        return QStringLiteral("Claude");
    case LLMProvider::openAI:
        return QStringLiteral("OpenAI");
    case LLMProvider::gemini:
        return QStringLiteral("Gemini");
    case LLMProvider::moonshot:
        return QStringLiteral("Moonshot");
    case LLMProvider::deepSeek:
        return QStringLiteral("DeepSeek");
    }
    return {};
}

QString llmModelDisplayName(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::groq:
        return QStringLiteral("Llama 4 Scout");
    case LLMProvider::openRouter:
        return QStringLiteral("Gemini 3.1 Flash Lite");
    case LLMProvider::claude:
        return QStringLiteral("Haiku 4.5");
    case LLMProvider::openAI:
        return QStringLiteral("GPT-4.1 Nano");
    case LLMProvider::gemini:
        return QStringLiteral("Gemini 2.5 Flash");
    case LLMProvider::moonshot:
        return QStringLiteral("Kimi K2.5");
    case LLMProvider::deepSeek:
        return QStringLiteral("DeepSeek V3.2");
    }
    return {};
}

QString latencyLabel(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::groq:
        return QStringLiteral("~100ms");
    case LLMProvider::openRouter:
        return QStringLiteral("~200ms");
    case LLMProvider::claude:
        return QStringLiteral("~200ms");
    case LLMProvider::openAI:
        return QStringLiteral("~150ms");
    case LLMProvider::gemini:
        return QStringLiteral("~150ms");
    case LLMProvider::moonshot:
        return QStringLiteral("~300ms");
    case LLMProvider::deepSeek:
        return QStringLiteral("~200ms");
    }
    return {};
}
