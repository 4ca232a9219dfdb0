#include "services/backend/TranscriptInsert.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace {

void putText(QJsonObject& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

void putInteger(QJsonObject& object, const char* key, const std::optional<qint64>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

bool isWhiteSpaceOrNewline(const QString& text, qsizetype at)
{
    char32_t c = text.at(at).unicode();
    if (QChar::isHighSurrogate(c) && at + 1 < text.size())
        c = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE);
}

}  // namespace

QJsonObject TranscriptInsert::toJson() const
{
    QJsonObject object{{QStringLiteral("source"), source},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("raw_text"), raw_text}};
    putText(object, "title", title);
    putText(object, "cleaned_text", cleaned_text);
    putText(object, "language", language);
    putText(object, "model_used", model_used);
    putText(object, "llm_cleanup_model", llm_cleanup_model);
    putInteger(object, "duration_seconds", duration_seconds);
    putInteger(object, "word_count", word_count);
    putInteger(object, "char_count", char_count);
    return object;
}

std::optional<QString> TranscriptInsert::titleFor(const std::optional<QString>& cleanedText)
{
    if (!cleanedText)
        return std::nullopt;
    const QString& text = *cleanedText;
    // Cut at 60 characters first, then trim, so leading blanks count against the 60.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = text.size();
    for (int count = 0; count < 60; ++count) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0) {
            end = text.size();
            break;
        }
        end = next;
    }
    // Trimming works on whole characters: a leading blank that carries a combining mark goes too.
    const QString cut = text.left(end);
    QTextBoundaryFinder within(QTextBoundaryFinder::Grapheme, cut);
    qsizetype first = 0;
    while (first < cut.size() && isWhiteSpaceOrNewline(cut, first)) {
        within.setPosition(first);
        first = within.toNextBoundary();
    }
    qsizetype last = cut.size();
    while (last > first) {
        within.setPosition(last);
        const qsizetype previous = within.toPreviousBoundary();
        if (!isWhiteSpaceOrNewline(cut, previous))
            break;
        last = previous;
    }
    if (last <= first)
        return std::nullopt;
    return cut.mid(first, last - first);
}
