#pragma once

#include "engine/DecodingOptions.h"
#include "engine/Segment.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace whisper {
class Recognizer;
}

// A Whisper model loaded in memory with its run state, ready to transcribe: made by load(), which
// also runs one short warm-up pass, so the first chunk of a dictation pays no start-up cost.
// The engine's run state takes one call at a time; transcribe() waits for a running call.
class LocalRecognizer
{
public:
    // The file is read only as a regular file, never through a symbolic link. Throws
    // whisper::EngineError when it cannot be loaded or the warm-up fails.
    static std::shared_ptr<LocalRecognizer> load(const QString& modelFile);

    ~LocalRecognizer();

    // Throws whisper::EngineError.
    std::vector<whisper::Segment> transcribe(const std::vector<float>& samples, const whisper::DecodingOptions& options);

private:
    explicit LocalRecognizer(std::unique_ptr<whisper::Recognizer> recognizer);
    Q_DISABLE_COPY(LocalRecognizer)

    std::mutex m_runLock;
    std::unique_ptr<whisper::Recognizer> m_recognizer;
};
