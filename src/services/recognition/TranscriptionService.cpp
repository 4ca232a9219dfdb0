#include "services/recognition/TranscriptionService.h"

#include "app/LogFile.h"
#include "app/LogText.h"
#include "services/recognition/ModelDownloader.h"
#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelStore.h"
#include "services/recognition/TranscriptionError.h"

#include <QDir>
#include <QStringList>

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
    QString folder = ModelStore::variantFolder(size, source.repositoryId);

    if (isValidModelFolder(folder, size)) {
        logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" found on disk — loading offline"));
        report(onProgress, 1.0);
    } else {
        logToFile(QStringLiteral("Loading model ") + variant + QStringLiteral(" — starting download/verify"));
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
        }
    }

    logToFile(QStringLiteral("Model ") + variant + QStringLiteral(" ready at ") + folder
              + QStringLiteral(" — initializing"));
    std::shared_ptr<LocalRecognizer> loaded =
        LocalRecognizer::load(QDir(folder).filePath(ModelStore::modelFileName(size)));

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
