#include "app/LogFile.h"

#include "platform/XdgPlaces.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <mutex>

const QString& logFilePath()
{
    static const QString path = [] {
        const QString folder = XdgPlaces::appStateDir();
        QDir().mkpath(folder);
        return folder + QStringLiteral("/debug.log");
    }();
    return path;
}

void logToFile(const QString& message)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QByteArray entry =
        (QLatin1Char('[') + stamp + QStringLiteral(" +0000] ") + message + QLatin1Char('\n')).toUtf8();

    // Append mode puts every write at the current end even across processes; the lock keeps
    // entries of this process whole when several threads log at once.
    static std::mutex writeLock;
    std::lock_guard guard(writeLock);
    QFile file(logFilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(entry);
}
