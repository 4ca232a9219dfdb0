#pragma once

#include <QString>

// The fixed instruction texts of the language-model clean-up and summary.
class LLMCleanupPrompts
{
public:
    LLMCleanupPrompts() = delete;

    // The three texts LLMCleanupService is created with.
    static QString baseSystemPrompt();
    static QString smartListsRule();  // begins with a line feed
    static QString listsPreDetected();  // begins with a line feed

    // The summary prompt around its language line; the beginning ends with "- " so that the
    // language line continues it as a rule, and the end begins with a line feed.
    static QString summaryBeginning();
    static QString summaryEnd();
};
