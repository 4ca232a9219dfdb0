#include "services/recognition/ModelManifest.h"

#include "platform/PrivateFiles.h"
#include "services/recognition/FileDigest.h"
#include "services/recognition/ModelDownloadError.h"
#include "services/recognition/ModelStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A manifest is a few short members; anything much larger is not one, and is not read whole.
constexpr qint64 kMaxManifestBytes = 64 * 1024;
// Sizes beyond this are not whole numbers a JSON double holds exactly.
constexpr double kMaxExactSize = 9007199254740992.0;  // 2^53

QString manifestPath(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(ModelStore::manifestFileName));
}

bool isWholeSize(const QJsonValue& value)
{
    return value.isDouble() && value.toDouble() >= 1.0 && value.toDouble() <= kMaxExactSize
           && std::floor(value.toDouble()) == value.toDouble();
}

// Nanoseconds do not fit a JSON number exactly: the time goes as decimal text.
QJsonObject versionObject(const FileVersion& version)
{
    return {{QStringLiteral("size"), static_cast<double>(version.size)},
            {QStringLiteral("modified"), QString::number(version.modifiedNanoseconds)}};
}

std::optional<FileVersion> versionFrom(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    bool ok = false;
    const qint64 modified = object.value(QStringLiteral("modified")).toString().toLongLong(&ok);
    if (!ok || !isWholeSize(object.value(QStringLiteral("size"))))
        return std::nullopt;
    return FileVersion{static_cast<qint64>(object.value(QStringLiteral("size")).toDouble()), modified};
}

// Written beside the manifest and renamed over it, so that a reader sees the old record or the
// new one, never half of one, and a link in the manifest's place is replaced, not followed.
void writeAtomically(const QString& path, const QByteArray& content)
{
    const QString temporary = path + QStringLiteral(".new");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    ::unlink(temporaryName.constData());  // an earlier attempt's, or whatever else stands there
    const PrivateFiles::RegularFile file = PrivateFiles::RegularFile::open(temporary, O_WRONLY | O_CREAT | O_EXCL);
    bool written = file.isOpen() && ::write(file.handle(), content.constData(), size_t(content.size())) == content.size()
                   && ::fsync(file.handle()) == 0;
    written = written && ::rename(temporaryName.constData(), QFile::encodeName(path).constData()) == 0;
    if (!written) {
        const QString reason = file.isOpen() ? QString::fromLocal8Bit(std::strerror(errno)) : file.error();
        ::unlink(temporaryName.constData());
        throw ModelDownloadError(QStringLiteral("Could not write the model manifest: ") + reason);
    }
}

}  // namespace

std::optional<FileVersion> FileVersion::of(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileVersion{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void ModelManifest::write(const QString& folder) const
{
    QJsonObject object{
        {QStringLiteral("repository"), repositoryId},
        {QStringLiteral("file"), fileName},
        {QStringLiteral("size"), static_cast<double>(size)},
        {QStringLiteral("sha256"), sha256},
    };
    if (verified)
        object.insert(QStringLiteral("verified"), versionObject(*verified));
    writeAtomically(manifestPath(folder), QJsonDocument(object).toJson());
}

std::optional<ModelManifest> ModelManifest::read(const QString& folder)
{
    const PrivateFiles::RegularFile file = PrivateFiles::RegularFile::open(manifestPath(folder), O_RDONLY);
    if (!file.isOpen())
        return std::nullopt;
    QByteArray bytes(kMaxManifestBytes + 1, Qt::Uninitialized);
    qsizetype total = 0;
    for (;;) {
        const ssize_t got = ::read(file.handle(), bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        total += got;
        if (got == 0 || total == bytes.size())
            break;
    }
    if (total > kMaxManifestBytes)
        return std::nullopt;
    bytes.truncate(total);

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue size = object.value(QStringLiteral("size"));
    const QJsonValue sha256 = object.value(QStringLiteral("sha256"));
    const QJsonValue fileName = object.value(QStringLiteral("file"));
    const QJsonValue repository = object.value(QStringLiteral("repository"));
    if (!isWholeSize(size) || !sha256.isString() || !isSha256Hex(sha256.toString().toLower()) || !fileName.isString()
        || fileName.toString().isEmpty() || !repository.isString())
        return std::nullopt;
    return ModelManifest{repository.toString(), fileName.toString(), static_cast<qint64>(size.toDouble()),
                         sha256.toString(), versionFrom(object.value(QStringLiteral("verified")))};
}
