#include "services/text/ServerText.h"

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

QString cleanedServerText(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\r') {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            cleaned += QLatin1Char('\n');
        } else if (c == u'\u2028' || c == u'\u2029') {
            cleaned += QLatin1Char('\n');
        } else if (c == u'\n' || c == u'\t' || !isControl(c)) {
            cleaned += QChar(c);
        }
    }
    return cleaned;
}
