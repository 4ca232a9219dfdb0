#include "services/LLMProvider.h"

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
