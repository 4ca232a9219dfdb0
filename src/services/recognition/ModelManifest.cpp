#include "services/recognition/ModelManifest.h"

#include "platform/PrivateFiles.h"
#include "services/recognition/FileDigest.h"
#include "services/recognition/ModelDownloadError.h"
#include "services/recognition/ModelStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

// A manifest is four short members; anything much larger is not one, and is not read whole.
constexpr qint64 kMaxManifestBytes = 64 * 1024;
// Sizes beyond this are not whole numbers a JSON double holds exactly.
constexpr double kMaxExactSize = 9007199254740992.0;  // 2^53

QString manifestPath(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(ModelStore::manifestFileName));
}

}  // namespace

void ModelManifest::write(const QString& folder) const
{
    const QJsonObject object{
        {QStringLiteral("repository"), repositoryId},
        {QStringLiteral("file"), fileName},
        {QStringLiteral("size"), static_cast<double>(size)},
        {QStringLiteral("sha256"), sha256},
    };
    QSaveFile file(manifestPath(folder));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0 || !file.commit())
        throw ModelDownloadError(QStringLiteral("Could not write the model manifest: ") + file.errorString());
}

std::optional<ModelManifest> ModelManifest::read(const QString& folder)
{
    const PrivateFiles::ReadResult read = PrivateFiles::readRegularFile(manifestPath(folder), kMaxManifestBytes);
    if (read.outcome != PrivateFiles::ReadResult::Outcome::read)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(read.bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue size = object.value(QStringLiteral("size"));
    const QJsonValue sha256 = object.value(QStringLiteral("sha256"));
    const QJsonValue fileName = object.value(QStringLiteral("file"));
    const QJsonValue repository = object.value(QStringLiteral("repository"));
    if (!size.isDouble() || !(size.toDouble() >= 1.0 && size.toDouble() <= kMaxExactSize)
        || std::floor(size.toDouble()) != size.toDouble() || !sha256.isString()
        || !isSha256Hex(sha256.toString().toLower()) || !fileName.isString() || fileName.toString().isEmpty()
        || !repository.isString())
        return std::nullopt;
    return ModelManifest{repository.toString(), fileName.toString(), static_cast<qint64>(size.toDouble()),
                         sha256.toString()};
}
