#include "services/PTTKey.h"

QString rawValue(PTTKey key)
{
    switch (key) {
    case PTTKey::disabled:
        return QStringLiteral("disabled");
    case PTTKey::rightOption:
        return QStringLiteral("rightOption");
    case PTTKey::leftOption:
        return QStringLiteral("leftOption");
    case PTTKey::fn:
        return QStringLiteral("fn");
    case PTTKey::rightCmd:
        return QStringLiteral("rightCmd");
    case PTTKey::rightShift:
        return QStringLiteral("rightShift");
    }
    return {};
}

std::optional<PTTKey> pttKeyFromRaw(const QString& raw)
{
    for (PTTKey key : allPTTKeys) {
        if (rawValue(key) == raw)
            return key;
    }
    return std::nullopt;
}
