#include "services/text/VoiceCommandService.h"

#include "services/text/UnicodeText.h"

#include <initializer_list>
#include <utility>

namespace {

using PhraseSet = const QSet<QString>& (*)();
using Stage = std::initializer_list<std::pair<PhraseSet, VoiceCommand>>;

// A chunk may run at most this many characters past a phrase it begins with.
constexpr qsizetype kPrefixSlack = 10;
// From this length on, a chunk is dictation even when a phrase occurs inside it.
constexpr qsizetype kContainsLimit = 40;

QSet<QString> phrases(std::initializer_list<const char*> texts)
{
    QSet<QString> set;
    for (const char* text : texts)
        set.insert(QString::fromLatin1(text));
    return set;
}

QString normalised(const QString& text)
{
    QString t = unicodeLowercased(text.trimmed());
    t.remove(QLatin1Char('.'));
    t.remove(QLatin1Char(','));
    t.remove(QLatin1Char('!'));
    t.remove(QLatin1Char('?'));
    return trimmedBlanksAndTabs(t);
}

}  // namespace

const QSet<QString>& VoiceCommandService::scratchPhrases()
{
    static const QSet<QString> set = phrases({"scratch that", "scratch this", "undo that", "undo this",
                                              "delete that", "delete this", "remove that", "remove this",
                                              "never mind", "nevermind"});
    return set;
}

const QSet<QString>& VoiceCommandService::deleteWordPhrases()
{
    static const QSet<QString> set = phrases({"delete word", "delete last word", "backspace", "back space"});
    return set;
}

const QSet<QString>& VoiceCommandService::clearAllPhrases()
{
    static const QSet<QString> set = phrases({"clear all", "clear everything", "delete all",
                                              "delete everything", "start over", "erase all"});
    return set;
}

const QSet<QString>& VoiceCommandService::copyPhrases()
{
    static const QSet<QString> set = phrases({"copy", "copy that", "copy this", "copy it", "copy all",
                                              "copied", "copied that", "copies that"});
    return set;
}

const QSet<QString>& VoiceCommandService::pastePhrases()
{
    static const QSet<QString> set =
        phrases({"paste", "paste here", "paste it", "paste this", "pasted", "pasted here"});
    return set;
}

const QSet<QString>& VoiceCommandService::cutPhrases()
{
    static const QSet<QString> set = phrases({"cut", "cut that", "cut this", "cut it"});
    return set;
}

const QSet<QString>& VoiceCommandService::stopPhrases()
{
    static const QSet<QString> set = phrases({"stop", "stop recording", "stop listening", "stop now",
                                              "i'm done", "im done", "that's it", "thats it"});
    return set;
}

const QSet<QString>& VoiceCommandService::selectAllPhrases()
{
    static const QSet<QString> set =
        phrases({"select all", "select everything", "highlight all", "highlight everything"});
    return set;
}

const QSet<QString>& VoiceCommandService::pressEnterPhrases()
{
    static const QSet<QString> set = phrases({"press enter", "hit enter", "press return", "hit return",
                                              "new line", "next line", "enter"});
    return set;
}

VoiceCommand VoiceCommandService::detect(const QString& text)
{
    const QString t = normalised(text);

    const Stage exact = {
        {&scratchPhrases, VoiceCommand::scratchThat}, {&deleteWordPhrases, VoiceCommand::deleteWord},
        {&clearAllPhrases, VoiceCommand::clearAll},   {&copyPhrases, VoiceCommand::copy},
        {&pastePhrases, VoiceCommand::paste},         {&cutPhrases, VoiceCommand::cut},
        {&stopPhrases, VoiceCommand::stop},           {&selectAllPhrases, VoiceCommand::selectAll},
        {&pressEnterPhrases, VoiceCommand::pressEnter},
    };
    for (const auto& [set, command] : exact) {
        if (set().contains(t))
            return command;
    }

    const qsizetype length = graphemeCount(t);
    const Stage prefix = {
        {&scratchPhrases, VoiceCommand::scratchThat}, {&clearAllPhrases, VoiceCommand::clearAll},
        {&copyPhrases, VoiceCommand::copy},           {&pastePhrases, VoiceCommand::paste},
        {&cutPhrases, VoiceCommand::cut},
    };
    for (const auto& [set, command] : prefix) {
        for (const QString& phrase : set()) {
            // Phrases are ASCII, so their code-unit length is their character length.
            if (t.startsWith(phrase) && length < phrase.size() + kPrefixSlack)
                return command;
        }
    }

    if (length >= kContainsLimit)
        return VoiceCommand::none;

    const Stage contains = {
        {&scratchPhrases, VoiceCommand::scratchThat}, {&deleteWordPhrases, VoiceCommand::deleteWord},
        {&clearAllPhrases, VoiceCommand::clearAll},   {&copyPhrases, VoiceCommand::copy},
        {&pastePhrases, VoiceCommand::paste},         {&cutPhrases, VoiceCommand::cut},
    };
    for (const auto& [set, command] : contains) {
        for (const QString& phrase : set()) {
            if (t.contains(phrase))
                return command;
        }
    }

    for (const QString& phrase : selectAllPhrases()) {
        if (t.endsWith(phrase))
            return VoiceCommand::selectAll;
    }
    return VoiceCommand::none;
}
