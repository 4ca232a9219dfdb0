#pragma once

#include <QList>
#include <QString>

// Turns spoken punctuation words ("comma", "new line", …) of a finished dictation into their
// marks. Stateless: every member is of the type.
class SmartPunctuationService
{
public:
    SmartPunctuationService() = delete;

    struct Rule
    {
        QString words;  // lower case; matched as whole words, in any letter case
        QString mark;
        bool attachesLeft;  // the mark follows the word before it directly
    };

    // The rules in the order they are applied.
    static const QList<Rule>& punctuationRules();

    // Safe from any thread.
    static QString apply(const QString& text);
};
