#include "log/LogFile.h"

#include "platform/PrivateFiles.h"
#include "platform/XdgPlaces.h"

#include <QDateTime>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> loggingOff{false};

// A handle open for appending on the log when it is a regular file, or -1. Anything else in the
// log's place (a FIFO would hold the caller until a reader came, a folder takes no writes, a link
// may lead anywhere) is left unopened: `shape` then says what it is.
int openRegularForAppend(const QString& path, QString& shape)
{
    PrivateFiles::RegularFile file = PrivateFiles::RegularFile::open(path, O_WRONLY | O_APPEND | O_CREAT);
    struct stat info {};
    if (file.isOpen()) {
        // An earlier run's log open to other users becomes the owner's; another user's is not ours to change.
        if (::fstat(file.handle(), &info) == 0 && (info.st_mode & 077) && info.st_uid == ::geteuid())
            ::fchmod(file.handle(), S_IRUSR | S_IWUSR);
        return file.release();
    }
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0)
        return -1;  // nothing there and none could be made (the folder has gone): the entry is lost
    if (S_ISREG(info.st_mode))
        return -1;  // a regular file that cannot be opened (another user's): the entry is lost
    shape = S_ISFIFO(info.st_mode) ? QStringLiteral("a FIFO")
        : S_ISDIR(info.st_mode)    ? QStringLiteral("a folder")
        : S_ISLNK(info.st_mode)    ? QStringLiteral("a symbolic link")
        : S_ISSOCK(info.st_mode)   ? QStringLiteral("a socket")
                                   : QStringLiteral("a device");
    return -1;
}

QByteArray entryFor(const QString& message)
{
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return (QLatin1Char('[') + stamp + QStringLiteral(" +0000] ") + message + QLatin1Char('\n')).toUtf8();
}

void append(int fd, const QByteArray& entry)
{
    (void)!::write(fd, entry.constData(), size_t(entry.size()));
}

void turnLoggingOff(const QString& why)
{
    loggingOff = true;
    std::fprintf(stderr, "Murmora: logging is off for this run: %s\n", why.toLocal8Bit().constData());
}

}  // namespace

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
    if (loggingOff)
        return;
    const QByteArray entry = entryFor(message);

    // Append mode puts every write at the current end even across processes; the lock keeps
    // entries of this process whole when several threads log at once.
    static std::mutex writeLock;
    std::lock_guard guard(writeLock);
    const QString& path = logFilePath();
    QString shape;
    int fd = openRegularForAppend(path, shape);
    if (fd < 0 && !shape.isEmpty()) {
        // Whatever took the log's place is kept, under another name, and a new log starts.
        const PrivateFiles::MoveResult aside = PrivateFiles::moveAside(path, QStringLiteral("unusable"));
        if (aside.newPath.isEmpty()) {
            turnLoggingOff(path + QStringLiteral(" is ") + shape +
                           QStringLiteral(", not a regular file, and could not be moved aside (") + aside.reason + u')');
            return;
        }
        const QString found = shape;
        fd = openRegularForAppend(path, shape);
        if (fd < 0)
            return;
        append(fd, entryFor(QStringLiteral("Log file was ") + found + QStringLiteral(", not a regular file; kept as ")
                            + aside.newPath));
    }
    if (fd < 0)
        return;
    append(fd, entry);
    ::close(fd);
}
