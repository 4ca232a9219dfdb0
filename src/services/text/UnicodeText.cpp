#include "services/text/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Walks the grapheme boundaries of text; returns the UTF-16 offset after `limit` clusters and
// stores how many clusters there were up to there.
qsizetype walkGraphemes(const QString& text, qsizetype limit, qsizetype* clusters)
{
    *clusters = 0;
    if (text.isEmpty())
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        // Without ICU's data every code unit counts as one character.
        *clusters = std::min(limit, text.size());
        return *clusters;
    }
    const icu::UnicodeString icuText = toIcu(text);
    iterator->setText(icuText);
    int32_t end = iterator->first();
    while (*clusters < limit) {
        const int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE)
            break;
        end = next;
        ++*clusters;
    }
    return end;
}

bool isBlankOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

}  // namespace

QString unicodeLowercased(const QString& text)
{
    icu::UnicodeString icuText = toIcu(text);
    icuText.toLower(icu::Locale::getRoot());
    return fromIcu(icuText);
}

qsizetype graphemeCount(const QString& text)
{
    qsizetype clusters = 0;
    walkGraphemes(text, text.size(), &clusters);
    return clusters;
}

QString graphemePrefix(const QString& text, qsizetype count)
{
    qsizetype clusters = 0;
    return text.left(walkGraphemes(text, count, &clusters));
}

QString trimmedBlanksAndTabs(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}
