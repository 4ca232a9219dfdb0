#include "services/recognition/ModelStore.h"

#include "platform/XdgPlaces.h"
#include "services/recognition/LegacyModelMigration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ModelStore {

const QString& modelBase()
{
    static const QString base = [] {
        const QString folder = XdgPlaces::appDataDir() + QStringLiteral("/models");
        QDir().mkpath(folder);  // a failure shows up later as a failed download
        migrateLegacyModels(XdgPlaces::home() + QStringLiteral("/Documents/huggingface"),
                            folder + QStringLiteral("/huggingface"));
        return folder;
    }();
    return base;
}

QString hubFolder() { return modelBase() + QStringLiteral("/huggingface"); }

QString variantName(WhisperModelSize size) { return QStringLiteral("openai_whisper-") + rawValue(size); }

QString modelFileName(WhisperModelSize size)
{
    switch (size) {
    case WhisperModelSize::tiny:
        return QStringLiteral("ggml-tiny.bin");
    case WhisperModelSize::base:
        return QStringLiteral("ggml-base.bin");
    case WhisperModelSize::small:
        return QStringLiteral("ggml-small.bin");
    case WhisperModelSize::largeTurbo:
        return QStringLiteral("ggml-large-v3-turbo.bin");
    case WhisperModelSize::large:
        return QStringLiteral("ggml-large-v3.bin");
    }
    return {};
}

QStringList requiredFiles(WhisperModelSize size)
{
    return {modelFileName(size), QString::fromLatin1(manifestFileName)};
}

QString variantFolder(WhisperModelSize size, const QString& repositoryId)
{
    return hubFolder() + QStringLiteral("/models/") + repositoryId + QLatin1Char('/') + variantName(size);
}

StoredModel inspectModelFolder(const QString& folder, WhisperModelSize size)
{
    const QDir dir(folder);
    for (const QString& name : requiredFiles(size)) {
        if (!QFileInfo::exists(dir.filePath(name)))
            return {};
    }
    const QString fileName = modelFileName(size);
    std::optional<ModelManifest> manifest = ModelManifest::read(folder);
    if (!manifest)
        return {StoredModel::State::damaged, QStringLiteral("its manifest is unreadable"), std::nullopt};
    if (manifest->fileName != fileName)
        return {StoredModel::State::damaged, QStringLiteral("its manifest describes ") + manifest->fileName, std::nullopt};
    const qint64 held = QFileInfo(dir.filePath(fileName)).size();
    if (held != manifest->size) {
        return {StoredModel::State::damaged,
                QStringLiteral("%1 has %2 bytes, its manifest %3").arg(fileName).arg(held).arg(manifest->size),
                std::nullopt};
    }
    return {StoredModel::State::complete, QString(), std::move(manifest)};
}

bool isValidModelFolder(const QString& folder, WhisperModelSize size)
{
    return inspectModelFolder(folder, size).state == StoredModel::State::complete;
}

bool removeModel(const QString& folder, WhisperModelSize size)
{
    const QDir dir(folder);
    bool removed = true;
    for (const QString& name : {QString::fromLatin1(manifestFileName), modelFileName(size)}) {
        const QString path = dir.filePath(name);
        removed = (QFile::remove(path) || !QFileInfo::exists(path)) && removed;
    }
    return removed;
}

}  // namespace ModelStore
