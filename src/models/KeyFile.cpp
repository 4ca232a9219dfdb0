#include "models/KeyFile.h"

#include "platform/XdgPlaces.h"

#include <QFile>
#include <QStringDecoder>

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace KeyFile {

QString path()
{
    const QString home = XdgPlaces::home();
    const QString current = home + QStringLiteral("/.config/murmora/.env");
    if (QFile::exists(current))
        return current;
    return home + QStringLiteral("/.config/tessaly/.env");
}

QString lookUp(const QString& text, const QString& keyName)
{
    const QString prefix = keyName + u'=';
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text.at(end)))
            ++end;
        const QString line = text.mid(start, end - start).trimmed();
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
        start = end + 1;
    }
    return {};
}

QString readKey(const QString& keyName)
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return lookUp(text, keyName);
}

}  // namespace KeyFile
