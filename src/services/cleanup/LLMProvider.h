#pragma once

#include <QString>

#include <array>
#include <map>
#include <optional>

// The cloud language-model providers, in picker order. The raw value is the stored form of the
// provider choice and the identity of a provider.
enum class LLMProvider {
    groq,
    openRouter,
    claude,
    openAI,
    gemini,
    moonshot,
    deepSeek,
};

inline constexpr std::array<LLMProvider, 7> allLLMProviders{
    LLMProvider::groq,   LLMProvider::openRouter, LLMProvider::claude,   LLMProvider::openAI,
    LLMProvider::gemini, LLMProvider::moonshot,   LLMProvider::deepSeek,
};

inline constexpr LLMProvider defaultLLMProvider = LLMProvider::groq;

// The resolved API key of each provider (empty when none is set), in declaration order.
using LLMProviderKeys = std::map<LLMProvider, QString>;

QString rawValue(LLMProvider provider);

// Exact, case-sensitive match of a raw value; any other text gives nothing.
std::optional<LLMProvider> llmProviderFromRaw(const QString& raw);

// The provider's name as the menu and the settings show it ("OpenRouter").
QString displayName(LLMProvider provider);

// The provider's model for people ("Llama 4 Scout"); also stored with a cleaned dictation.
QString llmModelDisplayName(LLMProvider provider);

// A fixed hint shown next to the provider in the picker ("~100ms"); nothing measures it.
QString latencyLabel(LLMProvider provider);
