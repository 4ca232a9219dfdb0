#include "services/recognition/ModelManifest.h"

#include "services/recognition/ModelDownloadError.h"
#include "services/recognition/ModelStore.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

void ModelManifest::write(const QString& folder) const
{
    const QJsonObject object{
        {QStringLiteral("repository"), repositoryId},
        {QStringLiteral("file"), fileName},
        {QStringLiteral("size"), static_cast<double>(size)},
        {QStringLiteral("sha256"), sha256},
    };
    QSaveFile file(QDir(folder).filePath(QString::fromLatin1(ModelStore::manifestFileName)));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(object).toJson()) < 0 || !file.commit())
        throw ModelDownloadError(QStringLiteral("Could not write the model manifest: ") + file.errorString());
}
