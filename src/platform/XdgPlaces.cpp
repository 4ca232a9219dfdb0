#include "platform/XdgPlaces.h"

#include <QDir>

namespace {

const QString kAppFolder = QStringLiteral("Murmora");

// An XDG variable counts only when it holds an absolute path (the base-directory rules).
QString fromEnvironment(const char* variable, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(XdgPlaces::home() + QLatin1Char('/') + fallbackUnderHome);
}

}  // namespace

namespace XdgPlaces {

QString home()
{
    const QString value = qEnvironmentVariable("HOME");
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(value);
}

QString configHome() { return fromEnvironment("XDG_CONFIG_HOME", QStringLiteral(".config")); }
QString stateHome() { return fromEnvironment("XDG_STATE_HOME", QStringLiteral(".local/state")); }
QString dataHome() { return fromEnvironment("XDG_DATA_HOME", QStringLiteral(".local/share")); }

QString appConfigDir() { return configHome() + QLatin1Char('/') + kAppFolder; }
QString appStateDir() { return stateHome() + QLatin1Char('/') + kAppFolder; }
QString appDataDir() { return dataHome() + QLatin1Char('/') + kAppFolder; }

}  // namespace XdgPlaces
