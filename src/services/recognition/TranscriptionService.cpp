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

// A damaged model may still load (changed weights do): it stays in place, and in use, until the
// download's verified copy is renamed over it, so that a start with the hub out of reach still
// finds what the run before it loaded.
void logDamage(const QString& variant, const QString& damage)
{
    logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" on disk is damaged (") + damage
              + QStringLiteral(") — kept until a verified copy replaces it, downloading it again"));
}

// After the engine refused a complete folder's model file: the version of the file, when its
// SHA-256 differs from the manifest's. A file that matches is what the hub serves, and a new
// download would bring the same bytes. Reading the whole file takes seconds for the large sizes,
// which is why only a refused file is checked.
std::optional<FileVersion> damagedVersion(const QString& folder, WhisperModelSize size, const QString& variant,
                                          const ModelManifest& manifest, const whisper::EngineError& refusal)
{
    const QString fileName = ModelStore::modelFileName(size);
    const QString path = QDir(folder).filePath(fileName);
    const std::optional<FileVersion> version = FileVersion::of(path);
    const std::optional<QString> digest = sha256OfFile(path);
    if (!version || !digest || digest->compare(manifest.sha256, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    logDamage(variant, fileName + QStringLiteral(" failed to load (") + outsideText(QString::fromUtf8(refusal.what()))
                           + QStringLiteral(") and its SHA-256 differs from its manifest"));
    return version;
}

// Under the folder's lock, because another load may have replaced the files meanwhile: records
// that this version of the model file was found to have its manifest's SHA-256.
void recordVerified(const QString& folder, WhisperModelSize size, const ModelManifest& manifest,
                    const FileVersion& version)
{
    const ModelFolderLock lock(folder);
    const ModelStore::StoredModel stored = ModelStore::inspectModelFolder(folder, size);
    if (stored.state != ModelStore::StoredModel::State::complete || stored.manifest->sha256 != manifest.sha256
        || FileVersion::of(QDir(folder).filePath(ModelStore::modelFileName(size))) != version)
        return;  // replaced meanwhile, by a download that verified it
    ModelManifest checked = *stored.manifest;
    checked.verified = version;
    checked.write(folder);
}

std::shared_ptr<LocalRecognizer> initialize(const QString& folder, WhisperModelSize size, const QString& variant)
{
    logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" ready at ") + folder
              + QStringLiteral(" — initializing"));
    return LocalRecognizer::load(QDir(folder).filePath(ModelStore::modelFileName(size)));
}

// `replacing`: the version of the stored model file found damaged, which the download replaces.
std::shared_ptr<LocalRecognizer> downloadAndInitialize(WhisperModelSize size, const ModelHubSource& source,
                                                       const QString& variant,
                                                       const TranscriptionService::ProgressCallback& onProgress,
                                                       std::optional<FileVersion> replacing = std::nullopt)
{
    QString folder = ModelStore::variantFolder(size, source.repositoryId);
    logToFile(QStringLiteral("Loading model ") + variant + QStringLiteral(" — starting download/verify"));
    std::exception_ptr downloadError;
    try {
        ModelDownloadOptions options;
        options.onProgress = onProgress;
        options.replacing = replacing;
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

    const ModelStore::StoredModel stored = ModelStore::inspectModelFolder(folder, size);
    if (stored.state == ModelStore::StoredModel::State::damaged)
        logDamage(variant, stored.damage);

    std::shared_ptr<LocalRecognizer> loaded;
    if (stored.state == ModelStore::StoredModel::State::complete) {
        logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" found on disk — loading offline"));
        report(onProgress, 1.0);
        try {
            loaded = initialize(folder, size, variant);
        } catch (const whisper::EngineError& error) {
            const std::optional<FileVersion> damaged =
                error.kind() == whisper::EngineError::Kind::InvalidModel
                    ? damagedVersion(folder, size, variant, *stored.manifest, error)
                    : std::nullopt;
            if (!damaged)
                throw;
            loaded = downloadAndInitialize(size, source, variant, onProgress, damaged);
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

    if (digest->compare(manifest.sha256, Qt::CaseInsensitive) == 0) {
        try {
            recordVerified(folder, size, manifest, version);
        } catch (const ModelDownloadError& error) {
            logToFile(QString::fromUtf8(error.what()));  // checked again at the next load
        }
        logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" on disk matches its manifest's SHA-256"));
        return;
    }
    logDamage(variant, fileName + QStringLiteral("'s SHA-256 differs from its manifest"));

    // The loaded copy serves until a verified one replaces it.
    ModelDownloadOptions options;
    options.replacing = version;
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
