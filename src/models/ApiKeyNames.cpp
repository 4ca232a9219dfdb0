#include "models/ApiKeyNames.h"

QString apiKeyName(LLMProvider provider)
{
    for (const ApiKeyNames& names : apiKeyTable) {
        if (names.provider == provider)
            return QString::fromLatin1(names.keyName);
    }
    return {};
}

QString apiKeyStorageName(const QString& keyName)
{
    for (const ApiKeyNames& names : apiKeyTable) {
        if (keyName == QLatin1String(names.keyName))
            return QString::fromLatin1(names.storageName);
    }
    return keyName;
}
