#pragma once

#include <QString>

#include <array>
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

QString rawValue(LLMProvider provider);

// Exact, case-sensitive match of a raw value; any other text gives nothing.
std::optional<LLMProvider> llmProviderFromRaw(const QString& raw);
