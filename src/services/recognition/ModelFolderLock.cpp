#include "services/recognition/ModelFolderLock.h"

#include "log/LogFile.h"
#include "platform/PrivateFiles.h"
#include "services/recognition/ModelStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// QLockFile writes five short lines; anything longer is no lock of its.
constexpr qint64 kMaxLockFileBytes = 4096;

std::shared_ptr<std::mutex> mutexFor(const QString& folder)
{
    static std::mutex registryLock;
    static std::map<QString, std::weak_ptr<std::mutex>> registry;
    std::lock_guard guard(registryLock);
    std::weak_ptr<std::mutex>& slot = registry[folder];
    std::shared_ptr<std::mutex> mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        slot = mutex;
    }
    return mutex;
}

QString canonicalKey(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

// Who a lock file names, in QLockFile's lines: process number, program, host name, host id and
// boot id (the last two since Qt 5.10).
struct LockOwner
{
    qint64 pid = 0;
    QString program;
    QString hostName;
    QByteArray hostId;
    QByteArray bootId;
};

std::optional<LockOwner> ownerIn(const QByteArray& content)
{
    const QList<QByteArray> lines = content.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return std::nullopt;
    return LockOwner{pid, QString::fromUtf8(lines.value(1)), QString::fromUtf8(lines.value(2)), lines.value(3),
                     lines.value(4)};
}

// The file name of the program that process pid runs; empty when it cannot be told.
QString programOf(qint64 pid)
{
    char target[4096];
    const ssize_t length =
        ::readlink(QByteArray("/proc/" + QByteArray::number(pid) + "/exe").constData(), target, sizeof target);
    if (length <= 0 || length == ssize_t(sizeof target))
        return {};
    QString path = QFile::decodeName(QByteArray(target, length));
    if (path.endsWith(QLatin1String(" (deleted)")))  // the program was updated while it runs
        path.chop(10);
    return QFileInfo(path).fileName();
}

// Why the process a lock names cannot be holding it; none when it may be.
std::optional<QString> notRunningHere(const LockOwner& owner)
{
    const QByteArray ourHostId = QSysInfo::machineUniqueId();
    const bool sameHost = !owner.hostId.isEmpty() && !ourHostId.isEmpty()
                              ? owner.hostId == ourHostId
                              : owner.hostName.isEmpty() || owner.hostName == QSysInfo::machineHostName();
    const QString process = QStringLiteral("process %1").arg(owner.pid);
    if (!sameHost)
        return QStringLiteral("it names %1 of another machine (%2)").arg(process, owner.hostName);
    if (!owner.bootId.isEmpty() && owner.bootId != QSysInfo::bootUniqueId())
        return QStringLiteral("it names %1 from before the last restart").arg(process);
    if (owner.pid == ::getpid())
        return QStringLiteral("it names %1, this one, from an earlier run").arg(process);
    if (::kill(pid_t(owner.pid), 0) != 0 && errno == ESRCH)
        return QStringLiteral("it names %1, which has ended").arg(process);
    const QString program = programOf(owner.pid);
    if (!program.isEmpty() && !owner.program.isEmpty() && program != QFileInfo(owner.program).fileName())
        return QStringLiteral("it names %1 of %2, which now runs %3").arg(process, owner.program, program);
    return std::nullopt;
}

QByteArray readUpTo(int fd, qint64 limit)
{
    QByteArray bytes(limit, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += got;
    }
    bytes.truncate(total);
    return bytes;
}

void removeStale(const QString& path, const QString& why)
{
    const bool removed = ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
    logToFile(QStringLiteral("Model store: ") + path + QStringLiteral(" was a stale lock (") + why
              + (removed ? QStringLiteral(") — removed it") : QStringLiteral(") — could not remove it")));
    if (!removed)
        throw ModelDownloadError(QStringLiteral("Could not remove the model store's stale lock ") + path);
}

// Looks at a lock file that QLockFile found in its place: removes it when it is stale and names
// the holder when it is not. Nothing when the place is free now.
//
// Never waits on what it finds: a FIFO or device is not opened, and a regular file is opened
// without following a link. While it decides, it holds the file's flock, the lock a live QLockFile
// holds on it too: a holder is seen at once, and two processes never both remove a stale lock,
// the second one's fresh lock included.
std::optional<QString> holderOrClear(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat found {};
    if (::lstat(name.constData(), &found) != 0)
        return std::nullopt;
    if (!S_ISREG(found.st_mode)) {
        if (!ModelStore::removeIfNotRegular(path))
            throw ModelDownloadError(QStringLiteral("Could not remove what stands in place of the model store's lock ")
                                     + path);
        return std::nullopt;
    }
    const PrivateFiles::RegularFile file = PrivateFiles::RegularFile::open(path, O_RDONLY);
    if (!file.isOpen()) {
        if (::lstat(name.constData(), &found) != 0)
            return std::nullopt;  // released meanwhile
        removeStale(path, QStringLiteral("it cannot be read: ") + file.error());
        return std::nullopt;
    }
    const bool heldNatively = ::flock(file.handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    const QByteArray content = readUpTo(file.handle(), kMaxLockFileBytes);
    const std::optional<LockOwner> owner = ownerIn(content);
    const QString holder = owner ? QStringLiteral("process %1").arg(owner->pid) : QStringLiteral("a process");
    if (heldNatively)
        return holder;

    std::optional<QString> stale;
    if (content.isEmpty())
        stale = QStringLiteral("it is empty");
    else if (!owner)
        stale = QStringLiteral("it names no process");
    else
        stale = notRunningHere(*owner);
    if (!stale)
        return holder;
    // Only the file judged: one that replaced it meanwhile is judged anew.
    struct stat judged {};
    if (::fstat(file.handle(), &judged) == 0 && ::lstat(name.constData(), &found) == 0 && found.st_dev == judged.st_dev
        && found.st_ino == judged.st_ino)
        removeStale(path, *stale);
    return std::nullopt;
}

}  // namespace

ModelFolderLock::ModelFolderLock(const QString& folder, std::chrono::milliseconds wait)
    : m_mutex(mutexFor(canonicalKey(folder)))
    , m_guard(*m_mutex)
    , m_lockFile(canonicalKey(folder) + QStringLiteral(".lock"))
{
    // A download can run for many minutes: age never makes a lock stale, only its holder's absence.
    m_lockFile.setStaleLockTime(0);
    const QString path = m_lockFile.fileName();
    PrivateFiles::makeFolders(QFileInfo(path).absolutePath());

    const QDeadlineTimer deadline(wait);
    std::chrono::milliseconds pause = 20ms;
    QString holder = QStringLiteral("a process");
    for (;;) {
        const std::optional<QString> live = holderOrClear(path);
        if (!live) {
            if (m_lockFile.tryLock(0))
                break;
            if (m_lockFile.error() != QLockFile::LockFailedError)
                return;  // no lock file can be made here (a read-only store, say)
        } else {
            holder = *live;
        }
        if (deadline.hasExpired()) {
            throw ModelStoreBusyError(QStringLiteral("Another Murmora process holds the model store: %1 kept %2 "
                                                     "locked for %3 s")
                                          .arg(holder, path)
                                          .arg(double(wait.count()) / 1000.0));
        }
        std::this_thread::sleep_for(std::min(pause, std::chrono::milliseconds(deadline.remainingTime())));
        pause = std::min(pause * 2, std::chrono::milliseconds(500));
    }
    m_fileLocked = true;
    // Made under the process's umask; the store's files are its user's alone.
    PrivateFiles::restrictToOwner(path);
}

ModelFolderLock::~ModelFolderLock()
{
    if (m_fileLocked)
        m_lockFile.unlock();
}
