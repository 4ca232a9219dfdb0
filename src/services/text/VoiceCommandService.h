#pragma once

#include "services/text/VoiceCommand.h"

#include <QSet>
#include <QString>

// Tells a spoken command from dictated text. Stateless: every member is of the type; the phrase
// sets are built once, on first use (from any thread), and kept for the run.
class VoiceCommandService
{
public:
    VoiceCommandService() = delete;

    // Classifies one chunk's recognised text. Safe from any thread.
    static VoiceCommand detect(const QString& text);

    static const QSet<QString>& scratchPhrases();
    static const QSet<QString>& deleteWordPhrases();
    static const QSet<QString>& clearAllPhrases();
    static const QSet<QString>& copyPhrases();
    static const QSet<QString>& pastePhrases();
    static const QSet<QString>& cutPhrases();
    static const QSet<QString>& stopPhrases();
    static const QSet<QString>& selectAllPhrases();
    static const QSet<QString>& pressEnterPhrases();
};
