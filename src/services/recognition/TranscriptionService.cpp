#include "services/recognition/TranscriptionService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "engine/EngineError.h"
#include "services/recognition/FileDigest.h"
#include "services/recognition/ModelDownloadError.h"
#include "services/recognition/ModelDownloader.h"
#include "services/recognition/ModelFolderLock.h"
#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelStore.h"
#include "services/recognition/TranscriptionError.h"

#include <QDir>
#include <QStringList>

#include <atomic>
#include <exception>
#include <utility>

whisper::DecodingOptions TranscriptionService::decodingOptions(const QString& language)
{
    whisper::DecodingOptions options;
    options.language = language.toStdString();
    options.temperature = 0.0f;
    options.temperatureIncrement = 0.2f;
    options.maxFallbacks = 5;
    options.topK = 5;
    options.maxTokensPerWindow = 224;
    options.suppressBlank = true;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    options.firstTokenLogProbThreshold = -1.5f;
    options.noSpeechThreshold = 0.6f;
    options.windowClipTime = 1.0f;
    options.keepSilentWindows = false;
    return options;
}

namespace {

void report(const TranscriptionService::ProgressCallback& onProgress, double fraction)
{
    if (onProgress)
        onProgress(fraction);
}

void logDamage(const QString& variant, const QString& damage, bool removed)
{
    logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" on disk is damaged (") + damage
              + (removed ? QStringLiteral(") — removed, downloading it again")
                         : QStringLiteral(") — could not remove it, downloading it again")));
}

// Under the folder's lock, because another load may have replaced the files meanwhile: removes
// the stored model when it is still damaged.
void discardDamagedModel(const QString& folder, WhisperModelSize size, const QString& variant)
{
    const ModelFolderLock lock(folder);
    const ModelStore::StoredModel stored = ModelStore::inspectModelFolder(folder, size);
    if (stored.state == ModelStore::StoredModel::State::damaged)
        logDamage(variant, stored.damage, ModelStore::removeModel(folder, size));
}

// After the engine refused a complete folder's model file: true, with the file removed, when its
// SHA-256 differs from the manifest's. A file that matches is what the hub serves, and a new
// download would bring the same bytes. Reading the whole file takes seconds for the large sizes,
// which is why only a refused file is checked.
bool discardIfDigestDiffers(const QString& folder, WhisperModelSize size, const QString& variant,
                            const whisper::EngineError& refusal)
{
    const ModelFolderLock lock(folder);
    const ModelStore::StoredModel stored = ModelStore::inspectModelFolder(folder, size);
    if (stored.state != ModelStore::StoredModel::State::complete)
        return true;  // changed meanwhile: whatever is there now is downloaded or loaded anew
    const QString fileName = ModelStore::modelFileName(size);
    const std::optional<QString> digest = sha256OfFile(QDir(folder).filePath(fileName));
    if (!digest || digest->compare(stored.manifest->sha256, Qt::CaseInsensitive) == 0)
        return false;
    logDamage(variant,
              fileName + QStringLiteral(" failed to load (") + outsideText(QString::fromUtf8(refusal.what()))
                  + QStringLiteral(") and its SHA-256 differs from its manifest"),
              ModelStore::removeModel(folder, size));
    return true;
}

std::shared_ptr<LocalRecognizer> initialize(const QString& folder, WhisperModelSize size, const QString& variant)
{
    logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" ready at ") + folder
              + QStringLiteral(" — initializing"));
    return LocalRecognizer::load(QDir(folder).filePath(ModelStore::modelFileName(size)));
}

std::shared_ptr<LocalRecognizer> downloadAndInitialize(WhisperModelSize size, const ModelHubSource& source,
                                                       const QString& variant,
                                                       const TranscriptionService::ProgressCallback& onProgress)
{
    QString folder = ModelStore::variantFolder(size, source.repositoryId);
    logToFile(QStringLiteral("Loading model ") + variant + QStringLiteral(" — starting download/verify"));
    std::exception_ptr downloadError;
    try {
        ModelDownloadOptions options;
        options.onProgress = onProgress;
        folder = ModelDownloader::downloadVariant(size, source, options);
        report(onProgress, 1.0);
    } catch (const std::exception& error) {
        if (!QDir(folder).exists())
            throw;
        logToFile(QStringLiteral("Model ") + variant
                  + QStringLiteral(" download failed — attempting best-effort offline load: ")
                  + outsideText(QString::fromUtf8(error.what())));
        report(onProgress, 1.0);
        downloadError = std::current_exception();
    }
    try {
        return initialize(folder, size, variant);
    } catch (...) {
        // What the folder lacks is what the download failed to bring: its error is the cause,
        // the engine's complaint about the missing or partial file only follows from it.
        if (downloadError)
            std::rethrow_exception(downloadError);
        throw;
    }
}

}  // namespace

const QString& TranscriptionService::modelBase() { return ModelStore::modelBase(); }

bool TranscriptionService::isModelDownloaded(WhisperModelSize size)
{
    return isValidModelFolder(ModelStore::variantFolder(size, ModelHubSource::fromSettings().repositoryId), size);
}

bool TranscriptionService::isValidModelFolder(const QString& folder, WhisperModelSize size)
{
    return ModelStore::isValidModelFolder(folder, size);
}

std::shared_ptr<LocalRecognizer> TranscriptionService::recognizer() const
{
    std::lock_guard guard(m_mutex);
    return m_recognizer;
}

void TranscriptionService::loadModel(WhisperModelSize size, const ProgressCallback& onProgress)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(m_mutex);
        m_recognizer.reset();
        generation = ++m_loadGeneration;
        m_storedModelCheck.request_stop();  // of a model this load replaces
    }

    const ModelHubSource source = ModelHubSource::fromSettings();
    const QString variant = ModelStore::variantName(size);
    const QString folder = ModelStore::variantFolder(size, source.repositoryId);
    ModelStore::removeOtherShapes(folder, size);

    // A damaged model never loads, and keeping it would only stand in the new download's way.
    const ModelStore::StoredModel stored = ModelStore::inspectModelFolder(folder, size);
    if (stored.state == ModelStore::StoredModel::State::damaged)
        discardDamagedModel(folder, size, variant);

    std::shared_ptr<LocalRecognizer> loaded;
    if (stored.state == ModelStore::StoredModel::State::complete) {
        logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" found on disk — loading offline"));
        report(onProgress, 1.0);
        try {
            loaded = initialize(folder, size, variant);
        } catch (const whisper::EngineError& error) {
            if (error.kind() != whisper::EngineError::Kind::InvalidModel
                || !discardIfDigestDiffers(folder, size, variant, error))
                throw;
            loaded = downloadAndInitialize(size, source, variant, onProgress);
        }
    } else {
        loaded = downloadAndInitialize(size, source, variant, onProgress);
    }

    if (!install(std::move(loaded), generation))
        throw TranscriptionError::loadSuperseded();
    logToFile(QStringLiteral("Whisper recognizer initialized (") + variant + QLatin1Char(')'));

    // A model file of the right size may still hold changed bytes, which the engine loads all the
    // same: its SHA-256 is compared now, off the load, once per version of the file.
    // A download just now recorded the version it verified.
    const ModelStore::StoredModel loadedFrom = ModelStore::inspectModelFolder(folder, size);
    const std::optional<FileVersion> version = FileVersion::of(QDir(folder).filePath(ModelStore::modelFileName(size)));
    if (loadedFrom.state != ModelStore::StoredModel::State::complete || !version
        || loadedFrom.manifest->verified == version)
        return;
    std::jthread previous;
    std::lock_guard guard(m_mutex);
    if (generation != m_loadGeneration)
        return;
    logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" on disk: checking its SHA-256 against its manifest"));
    previous = std::exchange(m_storedModelCheck, std::jthread([=, this](std::stop_token stop) {
        checkStoredModel(stop, size, source, *loadedFrom.manifest, *version, generation);
    }));
    previous.request_stop();
}

bool TranscriptionService::install(std::shared_ptr<LocalRecognizer> recognizer, std::uint64_t generation)
{
    std::lock_guard guard(m_mutex);
    if (generation != m_loadGeneration)
        return false;
    m_recognizer = std::move(recognizer);
    return true;
}

void TranscriptionService::checkStoredModel(const std::stop_token& stop, WhisperModelSize size,
                                            const ModelHubSource& source, const ModelManifest& manifest,
                                            const FileVersion& version, std::uint64_t generation)
{
    const QString variant = ModelStore::variantName(size);
    const QString folder = ModelStore::variantFolder(size, source.repositoryId);
    const QString fileName = ModelStore::modelFileName(size);
    const QString path = QDir(folder).filePath(fileName);
    const std::optional<QString> digest = sha256OfFile(path, stop);
    if (!digest || FileVersion::of(path) != version)
        return;  // stopped, unreadable or changed meanwhile: the next load checks what is there then

    {
        const ModelFolderLock lock(folder);
        const ModelStore::StoredModel stored = ModelStore::inspectModelFolder(folder, size);
        if (stored.state != ModelStore::StoredModel::State::complete || stored.manifest->sha256 != manifest.sha256
            || FileVersion::of(path) != version)
            return;  // replaced meanwhile, by a download that verified it
        if (digest->compare(manifest.sha256, Qt::CaseInsensitive) == 0) {
            ModelManifest checked = *stored.manifest;
            checked.verified = version;
            try {
                checked.write(folder);
            } catch (const ModelDownloadError& error) {
                logToFile(QString::fromUtf8(error.what()));
            }
            logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" on disk matches its manifest's SHA-256"));
            return;
        }
        logDamage(variant, fileName + QStringLiteral("'s SHA-256 differs from its manifest"),
                  ModelStore::removeModel(folder, size));
    }

    // The loaded copy serves until a verified one replaces it.
    ModelDownloadOptions options;
    options.cancel = std::make_shared<std::atomic_bool>(false);
    const std::stop_callback onStop(stop, [cancel = options.cancel] { cancel->store(true); });
    try {
        const QString downloaded = ModelDownloader::downloadVariant(size, source, options);
        if (stop.stop_requested())
            return;
        if (install(initialize(downloaded, size, variant), generation))
            logToFile(QStringLiteral("Whisper recognizer initialized (") + variant + QLatin1Char(')'));
    } catch (const std::exception& error) {
        if (!stop.stop_requested()) {
            logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" could not be replaced: ")
                      + outsideText(QString::fromUtf8(error.what())));
        }
    }
}

QString TranscriptionService::transcribe(const std::vector<float>& audioSamples, const QString& language) const
{
    const std::shared_ptr<LocalRecognizer> current = recognizer();
    if (!current)
        throw TranscriptionError::modelNotLoaded();

    QStringList texts;
    for (const whisper::Segment& segment : current->transcribe(audioSamples, decodingOptions(language)))
        texts << QString::fromStdString(segment.text);
    return texts.join(QLatin1Char(' ')).trimmed();
}
