#include "services/recognition/LocalRecognizer.h"

#include "engine/Model.h"
#include "engine/Recognizer.h"

#include <QFile>

namespace {

constexpr int kSampleRate = 16000;

}  // namespace

std::shared_ptr<LocalRecognizer> LocalRecognizer::load(const QString& modelFile)
{
    auto recognizer = std::make_unique<whisper::Recognizer>(whisper::Model::load(QFile::encodeName(modelFile).toStdString()));

    // One second of silence through the whole pipeline (mel, encoder, one decoding step) touches
    // every weight and buffer once.
    whisper::DecodingOptions warmUp;
    warmUp.maxFallbacks = 0;
    warmUp.maxTokensPerWindow = 1;
    recognizer->transcribe(std::vector<float>(kSampleRate, 0.0f), warmUp);

    return std::shared_ptr<LocalRecognizer>(new LocalRecognizer(std::move(recognizer)));
}

LocalRecognizer::LocalRecognizer(std::unique_ptr<whisper::Recognizer> recognizer)
    : m_recognizer(std::move(recognizer))
{
}

LocalRecognizer::~LocalRecognizer() = default;

std::vector<whisper::Segment> LocalRecognizer::transcribe(const std::vector<float>& samples,
                                                          const whisper::DecodingOptions& options)
{
    std::lock_guard guard(m_runLock);
    return m_recognizer->transcribe(samples, options);
}
