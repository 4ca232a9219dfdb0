#include "platform/ByteSizeText.h"

QString byteSizeText(qint64 bytes)
{
    constexpr qint64 kiB = 1024;
    constexpr qint64 miB = 1024 * kiB;
    if (bytes >= miB && bytes % miB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / miB);
    if (bytes >= kiB && bytes % kiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}
