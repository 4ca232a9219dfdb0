#include "services/recognition/ModelStore.h"

#include "log/LogFile.h"
#include "platform/PrivateFiles.h"
#include "platform/XdgPlaces.h"
#include "services/recognition/LegacyModelMigration.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Earlier runs made the store under the process's umask (0777 folders and 0666 files under
// umask 000), and the old model folder keeps whatever modes it had: every folder and regular
// file in it becomes its user's alone. Links are not followed, so nothing outside is touched.
void restrictStoreToOwner(const QString& base)
{
    PrivateFiles::restrictToOwner(base);
    std::error_code error;
    for (fs::recursive_directory_iterator it(QFile::encodeName(base).toStdString(), error), end; !error && it != end;
         it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (!error && (fs::is_directory(status) || fs::is_regular_file(status)))
            PrivateFiles::restrictToOwner(QFile::decodeName(it->path().c_str()));
    }
}

QString shapeOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

}  // namespace

namespace ModelStore {

const QString& modelBase()
{
    static const QString base = [] {
        const QString folder = XdgPlaces::appDataDir() + QStringLiteral("/models");
        PrivateFiles::makeFolders(folder);  // a failure shows up later as a failed download
        migrateLegacyModels(XdgPlaces::home() + QStringLiteral("/Documents/huggingface"),
                            folder + QStringLiteral("/huggingface"));
        restrictStoreToOwner(folder);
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

QString partialFileName(WhisperModelSize size) { return modelFileName(size) + QStringLiteral(".part"); }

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
        if (!FileVersion::of(dir.filePath(name)))
            return {};
    }
    const QString fileName = modelFileName(size);
    std::optional<ModelManifest> manifest = ModelManifest::read(folder);
    if (!manifest)
        return {StoredModel::State::damaged, QStringLiteral("its manifest is unreadable"), std::nullopt};
    if (manifest->fileName != fileName)
        return {StoredModel::State::damaged, QStringLiteral("its manifest describes ") + manifest->fileName, std::nullopt};
    const qint64 held = FileVersion::of(dir.filePath(fileName)).value_or(FileVersion{}).size;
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

bool removeIfNotRegular(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return true;
    std::error_code error;
    fs::remove_all(QFile::encodeName(path).toStdString(), error);  // a link itself, never its target
    logToFile(QStringLiteral("Model store: ") + path + QStringLiteral(" was ") + shapeOf(info.st_mode)
              + (error ? QStringLiteral(", not a regular file — could not remove it: ")
                             + QString::fromStdString(error.message())
                       : QStringLiteral(", not a regular file — removed it")));
    return !error;
}

void removeOtherShapes(const QString& folder, WhisperModelSize size)
{
    const QDir dir(folder);
    for (const QString& name : {modelFileName(size), partialFileName(size), QString::fromLatin1(manifestFileName)})
        removeIfNotRegular(dir.filePath(name));
}

}  // namespace ModelStore
