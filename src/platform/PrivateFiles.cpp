#include "platform/PrivateFiles.h"

#include "platform/ByteSizeText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t groupAndOther = 077;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only the user's own files are tightened: as the super-user, a link may lead to another user's
// file, whose modes are that user's business.
bool isOwn(const struct stat& info)
{
    return info.st_uid == ::geteuid();
}

// Reads the regular file behind fd to its end, but never past maxBytes: it may grow while it is read.
void readToLimit(int fd, qint64 size, qint64 maxBytes, PrivateFiles::ReadResult& result)
{
    if (size > maxBytes) {
        result.outcome = PrivateFiles::ReadResult::Outcome::tooLarge;
        return;
    }
    result.bytes.resize(qsizetype(size) + 1);
    qint64 total = 0;
    for (;;) {
        if (total == result.bytes.size())
            result.bytes.resize(std::min<qint64>(result.bytes.size() * 2, maxBytes + 1));
        const ssize_t got = ::read(fd, result.bytes.data() + total, size_t(result.bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.reason = errorText(errno);
            break;
        }
        total += got;
        if (got == 0 || total > maxBytes)
            break;
    }
    if (result.reason.isEmpty()) {
        using Outcome = PrivateFiles::ReadResult::Outcome;
        result.outcome = total > maxBytes ? Outcome::tooLarge : Outcome::read;
        result.bytes.truncate(qsizetype(std::min(total, maxBytes)));
    }
}

}  // namespace

namespace PrivateFiles {

bool makeFolders(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    // Each missing folder from the top down, so that none of them is ever open to others.
    const QStringList parts = clean.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += u'/' + part;
        if (::mkdir(QFile::encodeName(current).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(clean).isDir();
}

void restrictToOwner(const QString& path)
{
    // On the handle of what is there, never through a link: the mode of a link's target is not
    // the program's to change, and a check by path could be raced by a link put in its place.
    // Non-blocking, so that a FIFO found there does not wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && isOwn(info)
        && (info.st_mode & groupAndOther))
        ::fchmod(fd, info.st_mode & 07700);
    ::close(fd);
}

ReadResult readRegularFile(const QString& path, qint64 maxBytes, bool restrictToOwner)
{
    ReadResult result;
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer; no
    // controlling terminal, should a terminal device be found there. A link is followed only by a
    // second open, whose handle is never tightened: only a file opened as itself is.
    const QByteArray name = QFile::encodeName(path);
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.constData(), flags | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP) {
        result.behindLink = true;
        fd = ::open(name.constData(), flags);
    }
    if (fd < 0) {
        const int error = errno;
        result.outcome = error == ENOENT ? ReadResult::Outcome::missing : ReadResult::Outcome::failed;
        result.reason = errorText(error);
        if (const std::optional<QString> broken = brokenLink(path)) {
            result.outcome = ReadResult::Outcome::brokenLink;
            result.reason = *broken;
        }
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.reason = errorText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.outcome = ReadResult::Outcome::notRegular;
        result.reason = QStringLiteral("not a regular file");
    } else if (restrictToOwner && (info.st_mode & groupAndOther)) {
        // Before the size is looked at, so that a file too large to read is closed to others too
        // before it is kept aside.
        result.openBits = info.st_mode & 0777;
        result.otherOwner = !isOwn(info);
        result.restricted = !result.otherOwner && !result.behindLink && ::fchmod(fd, info.st_mode & 07700) == 0;
    }
    if (result.reason.isEmpty())
        readToLimit(fd, info.st_size, maxBytes, result);
    if (result.outcome == ReadResult::Outcome::tooLarge) {
        result.bytes.clear();
        result.reason = QStringLiteral("larger than ") + byteSizeText(maxBytes);
    } else if (result.outcome != ReadResult::Outcome::read) {
        result.bytes.clear();
    }
    ::close(fd);
    return result;
}

RegularFile RegularFile::open(const QString& path, int flags, unsigned mode)
{
    RegularFile file;
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          mode_t(mode));
    if (fd < 0) {
        const int error = errno;
        file.m_error = error == ELOOP ? QStringLiteral("a symbolic link, not a regular file") : errorText(error);
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.m_error = QStringLiteral("not a regular file");
        ::close(fd);
        return file;
    }
    file.m_fd = fd;
    return file;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_error(std::move(other.m_error))
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_error = std::move(other.m_error);
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

int RegularFile::release() { return std::exchange(m_fd, -1); }

std::optional<QString> brokenLink(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode) || ::stat(name.constData(), &info) == 0)
        return std::nullopt;
    const int error = errno;
    return QStringLiteral("a symbolic link to ") + QFileInfo(path).symLinkTarget() +
        QStringLiteral(", which cannot be reached: ") + errorText(error);
}

std::optional<uid_t> linkTargetOwner(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode) || ::stat(name.constData(), &info) != 0)
        return std::nullopt;
    return info.st_uid;
}

MoveResult moveAside(const QString& path, const QString& label)
{
    const QString stem =
        path + u'.' + label + u'-' + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    // Never over an earlier copy: a second one of the same second gets a number.
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? stem : stem + u'-' + QString::number(n);
        const QByteArray to = QFile::encodeName(candidate);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return {candidate, {}};
        if (errno != EEXIST || n == 100)
            return {{}, errorText(errno)};
    }
}

}  // namespace PrivateFiles
