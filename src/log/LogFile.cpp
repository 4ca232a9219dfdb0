#include "log/LogFile.h"

#include "platform/PrivateFiles.h"
#include "platform/XdgPlaces.h"

#include <QDateTime>
#include <QFile>

#include <mutex>

const QString& logFilePath()
{
    static const QString path = [] {
        // The log holds dictated text and the account's address: the folder and the file are the
        // owner's alone, also when an earlier run left them open to other users.
        const QString folder = XdgPlaces::appStateDir();
        PrivateFiles::makeFolders(folder);
        PrivateFiles::restrictToOwner(folder);
        const QString file = folder + QStringLiteral("/debug.log");
        PrivateFiles::restrictToOwner(file);
        return file;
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    file.write(entry);
}
