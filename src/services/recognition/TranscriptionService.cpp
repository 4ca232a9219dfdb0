#include "services/recognition/TranscriptionService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "engine/EngineError.h"
#include "services/recognition/FileDigest.h"
#include "services/recognition/ModelDownloader.h"
#include "services/recognition/ModelFolderLock.h"
#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelStore.h"
#include "services/recognition/TranscriptionError.h"

#include <QDir>
#include <QStringList>

#include <exception>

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
        folder = ModelDownloader::downloadVariant(size, source, onProgress);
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
    }

    const ModelHubSource source = ModelHubSource::fromSettings();
    const QString variant = ModelStore::variantName(size);
    const QString folder = ModelStore::variantFolder(size, source.repositoryId);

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

    {
        std::lock_guard guard(m_mutex);
        if (generation != m_loadGeneration)
            throw TranscriptionError::loadSuperseded();
        m_recognizer = std::move(loaded);
    }
    logToFile(QStringLiteral("Whisper recognizer initialized (") + variant + QLatin1Char(')'));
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
