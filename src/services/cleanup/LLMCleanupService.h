#pragma once

#include "services/cleanup/LLMProvider.h"
#include "services/cleanup/LLMProviderConfig.h"

#include <QString>

#include <optional>

// Cleans up or summarises a dictation with a cloud language model: the chosen provider first,
// then the other keyed providers in a fixed failover order. Never throws and never reports an
// error: when no provider gives a usable answer the input comes back unchanged; diagnostics go to
// the log file (never a key, never an error answer's body).
//
// The operations block on the network (at most 5 s per keyed provider): call them off the main
// thread, e.g. QtConcurrent::run. The service holds only its three immutable texts, so calls on
// several threads do not interfere.
class LLMCleanupService
{
public:
    LLMCleanupService(QString baseSystemPrompt, QString smartListsRule, QString listsPreDetected);

    // The accepted answer (possibly empty: the model saw only fillers), or text unchanged.
    QString cleanWithProvider(const QString& text, LLMProvider provider, const LLMProviderKeys& apiKeys,
                              const QString& customInstructions, bool formatLists, int maxTokens) const;

    // The first answer any provider gives (possibly empty), or text unchanged.
    QString summarizeWithProvider(const QString& text, LLMProvider provider, const LLMProviderKeys& apiKeys,
                                  const std::optional<QString>& language, const QString& customInstructions) const;

    const QString baseSystemPrompt;
    const QString smartListsRule;
    const QString listsPreDetected;

private:
    friend class LLMCleanupServiceTest;

    QString buildSystemPrompt(const QString& customInstructions, bool formatLists) const;
    static QString buildSummarizeSystemPrompt(const std::optional<QString>& language,
                                              const QString& customInstructions);
    static std::optional<QString> validate(const QString& answer, const QString& input, bool formatLists);

    // One request to one provider. An answer (possibly empty, or the input itself when the model
    // answered like a chatbot), or nothing when the request failed.
    static std::optional<QString> callProviderAPI(const QString& text, const LLMProviderConfig& config,
                                                  const QString& apiKey, const QString& systemPrompt,
                                                  const QString& provider, int maxTokens);
    static bool isChatbotResponse(const QString& answer, const QString& input);
};
