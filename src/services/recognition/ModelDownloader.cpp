#include "services/recognition/ModelDownloader.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/HttpClient.h"
#include "platform/PrivateFiles.h"
#include "services/recognition/FileDigest.h"
#include "services/recognition/HubFileListing.h"
#include "services/recognition/ModelDownloadError.h"
#include "services/recognition/ModelFolderLock.h"
#include "services/recognition/ModelManifest.h"
#include "services/recognition/ModelStore.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Listings are short; the bound only keeps a hub that links pages in a circle from hanging us.
constexpr int kMaxListingPages = 50;
// A page of the hub's tree listing holds up to a thousand entries of a few hundred bytes.
constexpr qint64 kMaxListingPageBytes = 4 * 1024 * 1024;

HubFileEntry findInListing(const ModelHubSource& source, const QString& fileName,
                           const std::shared_ptr<std::atomic_bool>& cancel)
{
    HubFileListing listing;
    QUrl pageUrl = source.fileListingUrl();
    for (int page = 0; page < kMaxListingPages; ++page) {
        HttpRequest request;
        request.url = pageUrl;
        request.timeout = 30s;
        request.maxBodyBytes = kMaxListingPageBytes;
        request.cancel = cancel;
        HttpResponse response;
        try {
            response = HttpClient::send(request);
        } catch (const HttpError& error) {
            if (error.kind() == HttpError::Kind::TooLarge) {
                throw ModelDownloadError(QStringLiteral("The model hub's file listing of %1 could not be read: ")
                                             .arg(source.repositoryId)
                                         + error.description());
            }
            throw ModelDownloadError(QStringLiteral("Could not reach the model hub: ") + error.description());
        }
        if (response.statusCode != 200) {
            throw ModelDownloadError(QStringLiteral("The model hub answered %1 to the file listing of %2")
                                         .arg(response.statusCode)
                                         .arg(source.repositoryId));
        }
        listing.addPage(response.body);
        if (const std::optional<HubFileEntry> entry = listing.find(fileName))
            return *entry;
        const std::optional<QUrl> next = HubFileListing::nextPage(response.header("Link"), response.url);
        if (!next)
            break;
        pageUrl = *next;
    }
    throw ModelDownloadError(
        QStringLiteral("The model hub lists no file %1 in %2").arg(fileName, source.repositoryId));
}

QString sha256Of(const QString& path)
{
    const std::optional<QString> digest = sha256OfFile(path);
    if (!digest)
        throw ModelDownloadError(QStringLiteral("Could not read the downloaded file ") + path);
    return *digest;
}

qint64 sizeOf(const QString& path) { return FileVersion::of(path).value_or(FileVersion{}).size; }

// What the download of fileName reports when the transfer failed.
ModelDownloadError downloadError(const HttpError& error, const QString& fileName, const QString& partialPath)
{
    if (error.kind() == HttpError::Kind::TooLarge) {
        // More than the listing says: what arrived is no prefix of the listed file.
        QFile::remove(partialPath);
        return ModelDownloadError(
            QStringLiteral("Download of %1 was refused and deleted: %2").arg(fileName, error.description()));
    }
    return ModelDownloadError(QStringLiteral("Download of %1 was interrupted: %2").arg(fileName, error.description()));
}

void fetch(const ModelHubSource& source, const HubFileEntry& entry, const QString& fileName,
           const QString& partialPath, const ModelDownloadOptions& options)
{
    const qint64 held = sizeOf(partialPath);
    if (held > entry.size)
        QFile::remove(partialPath);  // not a prefix of the listed file; start again
    if (held == entry.size) {
        if (options.onProgress)
            options.onProgress(1.0);
        return;
    }

    HttpRequest request;
    request.url = source.fileUrl(fileName);
    request.timeout = {};  // a large model may take long; a stalled one fails
    request.stallTimeout = options.stallWindow;
    request.cancel = options.cancel;
    HttpResponse response;
    for (bool resuming = sizeOf(partialPath) > 0;; resuming = false) {
        try {
            response = HttpClient::download(
                request, partialPath, {.onProgress = options.onProgress, .resume = true, .expectedSize = entry.size});
            break;
        } catch (const HttpError& error) {
            if (error.kind() != HttpError::Kind::WrongRange || !resuming)
                throw downloadError(error, fileName, partialPath);
            // What the hub sent belongs elsewhere in the file; only a whole new file is sure to fit.
            logToFile(QStringLiteral("Model store: the model hub answered the resumed download of %1 with another "
                                     "part of the file (%2) — deleted the partial file, downloading it from the start")
                          .arg(fileName, outsideText(error.description())));
            QFile::remove(partialPath);
        }
    }
    if (response.statusCode < 200 || response.statusCode >= 300) {
        throw ModelDownloadError(
            QStringLiteral("The model hub answered %1 to the download of %2").arg(response.statusCode).arg(fileName));
    }
}

void verify(const HubFileEntry& entry, const QString& fileName, const QString& partialPath)
{
    const qint64 size = sizeOf(partialPath);
    if (size < entry.size) {
        // Kept: the next attempt continues from here.
        throw ModelDownloadError(QStringLiteral("Download of %1 ended early (%2 of %3 bytes)")
                                     .arg(fileName)
                                     .arg(size)
                                     .arg(entry.size));
    }
    const QString actual = size == entry.size ? sha256Of(partialPath) : QString();
    if (size > entry.size || actual != entry.sha256) {
        QFile::remove(partialPath);
        throw ModelDownloadError(
            QStringLiteral("Checksum mismatch for %1: expected %2 bytes with SHA-256 %3, got %4 bytes%5; "
                           "the download was deleted")
                .arg(fileName, QString::number(entry.size), entry.sha256, QString::number(size),
                     actual.isEmpty() ? QString() : QStringLiteral(" with SHA-256 ") + actual));
    }
}

// The manifest marks the folder complete, so the model's bytes must be on disk before it is: after
// a power cut, a manifest beside a file still held only in memory would pass for a finished
// download, and the folder would never be downloaded again.
void flushToDisk(const QString& fileName, const QString& partialPath)
{
    const PrivateFiles::RegularFile file = PrivateFiles::RegularFile::open(partialPath, O_RDONLY);
    if (!file.isOpen() || ::fsync(file.handle()) != 0)
        throw ModelDownloadError(QStringLiteral("Could not save the downloaded %1 to disk").arg(fileName));
}

}  // namespace

QString ModelDownloader::downloadVariant(WhisperModelSize size, const ModelHubSource& source, const ModelDownloadOptions& options)
{
    const QString folder = ModelStore::variantFolder(size, source.repositoryId);
    const ModelFolderLock lock(folder);
    ModelStore::removeOtherShapes(folder, size);
    const QString fileName = ModelStore::modelFileName(size);
    const QDir dir(folder);
    const QString finalPath = dir.filePath(fileName);
    if (ModelStore::isValidModelFolder(folder, size)
        && (!options.replacing || FileVersion::of(finalPath) != options.replacing))
        return folder;  // another load finished it, or replaced the damaged file, while we waited

    const HubFileEntry entry = findInListing(source, fileName, options.cancel);
    if (entry.sha256.isEmpty()) {
        throw ModelDownloadError(
            QStringLiteral("The model hub gives no SHA-256 for %1, so it cannot be verified").arg(fileName));
    }
    if (!PrivateFiles::makeFolders(folder))
        throw ModelDownloadError(QStringLiteral("Could not create the model folder ") + folder);

    const QString partialPath = dir.filePath(ModelStore::partialFileName(size));
    try {
        fetch(source, entry, fileName, partialPath, options);
        verify(entry, fileName, partialPath);
        flushToDisk(fileName, partialPath);
    } catch (const ModelDownloadError&) {
        // A folder this download made and left empty would pass for a variant on disk.
        QDir().rmdir(folder);
        throw;
    }

    // Over an earlier copy in one step: a damaged one serves until this moment.
    if (::rename(QFile::encodeName(partialPath).constData(), QFile::encodeName(finalPath).constData()) != 0)
        throw ModelDownloadError(QStringLiteral("Could not move the downloaded %1 into place").arg(fileName));
    // The bytes were just verified: this version of the file needs no check after its load.
    ModelManifest{source.repositoryId, fileName, entry.size, entry.sha256, FileVersion::of(finalPath)}.write(folder);
    return folder;
}
