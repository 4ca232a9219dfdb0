#pragma once

#include "services/cleanup/LLMProvider.h"

#include <QString>

#include <array>

// The names of a provider's API key: the key name of the key file ("GROQ_API_KEY") and the
// storage name of its keychain item ("groqApiKey").
struct ApiKeyNames
{
    LLMProvider provider;
    const char* keyName;
    const char* storageName;
};

inline constexpr std::array<ApiKeyNames, 7> apiKeyTable{{
    {LLMProvider::groq, "GROQ_API_KEY", "groqApiKey"},
    {LLMProvider::openRouter, "OPENROUTER_API_KEY", "openRouterApiKey"},
    {LLMProvider::claude, "ANTHROPIC_API_KEY", "claudeApiKey"},
    {LLMProvider::openAI, "OPENAI_API_KEY", "openAIApiKey"},
    {LLMProvider::gemini, "GEMINI_API_KEY", "geminiApiKey"},
    {LLMProvider::moonshot, "MOONSHOT_API_KEY", "moonshotApiKey"},
    {LLMProvider::deepSeek, "DEEPSEEK_API_KEY", "deepSeekApiKey"},
}};

// The key name of a provider's key.
QString apiKeyName(LLMProvider provider);

// The storage name paired with a key name; a name outside the table is its own storage name.
QString apiKeyStorageName(const QString& keyName);
