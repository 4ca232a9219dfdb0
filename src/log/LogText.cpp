#include "log/LogText.h"

namespace {

bool needsEscape(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == U'\\';
}

QString escaped(char32_t c)
{
    switch (c) {
    case U'\\': return QStringLiteral("\\\\");
    case U'\n': return QStringLiteral("\\n");
    case U'\r': return QStringLiteral("\\r");
    case U'\t': return QStringLiteral("\\t");
    default: return QStringLiteral("\\u{%1}").arg(uint(c), 0, 16);
    }
}

}  // namespace

QString outsideText(const QString& text)
{
    QString result;
    result.reserve(std::min(text.size(), kOutsideTextLimit) + 32);
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character: it is kept or cut whole.
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const qsizetype units = pair ? 2 : 1;
        const char32_t c = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1)) : text.at(i).unicode();
        const QString piece = needsEscape(c) ? escaped(c) : text.mid(i, units);
        if (result.size() + piece.size() > kOutsideTextLimit)
            break;
        result += piece;
        i += units;
    }
    if (i < text.size())
        result += QStringLiteral("… [cut, %1 characters]").arg(text.size());
    return result;
}
