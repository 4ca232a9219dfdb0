#pragma once

#include "services/recognition/LocalRecognizer.h"
#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelManifest.h"
#include "services/recognition/WhisperModelSize.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// On-device speech recognition: finds a model size's files in the model store, downloads and
// verifies them from the model hub when they are missing, loads the recognizer and turns 16 kHz
// mono samples into text.
//
// loadModel() and transcribe() block; run them off the main thread (QtConcurrent::run) and
// continue with QFuture::then. recognizer() may be read from any thread.
//
//   QtConcurrent::run([service, size] { service->loadModel(size, report); })
//       .then(context, [] { ... });   // exceptions arrive through the future
class TranscriptionService
{
public:
    using ProgressCallback = std::function<void(double)>;

    TranscriptionService() = default;

    // $XDG_DATA_HOME/Murmora/models, computed once per run (see ModelStore::modelBase).
    static const QString& modelBase();

    // Whether the size's variant folder is complete. Uses no state of the instance.
    static bool isModelDownloaded(WhisperModelSize size);
    // True when the size's model file and its manifest exist in folder and the file has the
    // manifest's size.
    static bool isValidModelFolder(const QString& folder, WhisperModelSize size);

    // The loaded recognizer, or none while no model is loaded.
    std::shared_ptr<LocalRecognizer> recognizer() const;

    // Drops the loaded recognizer, brings the size's files (from disk, or from the hub into the
    // store) and loads them. A stored model found damaged (its size or, once the engine refused
    // it, its SHA-256 not the manifest's) is downloaded anew; it stays in place until the
    // verified copy is renamed over it, so that when the download fails the best-effort load,
    // and the next start, still find it. After a stored model loads, its SHA-256 is compared on
    // a thread of this service's own, once per version of the file (the manifest records the
    // version that matched); on a mismatch a verified copy is downloaded, replaces the file and,
    // once loaded, the loaded recognizer (unless a later load started meanwhile). Progress
    // fractions (0 to 1) arrive on the loading thread. Throws ModelDownloadError when the
    // download fails and what is on disk does not load either (ModelStoreBusyError when another
    // process held the store too long), or whisper::EngineError when the model cannot be loaded. When a later load starts before this one finishes, this one's recognizer is
    // discarded and it throws TranscriptionError::loadSuperseded: the latest load decides what
    // is loaded, and a load returns normally only when its own recognizer is installed.
    void loadModel(WhisperModelSize size, const ProgressCallback& onProgress);

    // The recognised text of the samples, trimmed (possibly empty); language "en" or "hi".
    // Throws TranscriptionError::modelNotLoaded without a recognizer, or whisper::EngineError.
    QString transcribe(const std::vector<float>& audioSamples, const QString& language) const;

    // The options transcribe() decodes a dictation chunk with.
    static whisper::DecodingOptions decodingOptions(const QString& language);

private:
    Q_DISABLE_COPY(TranscriptionService)

    // Installs the recognizer when no later load started; false otherwise.
    bool install(std::shared_ptr<LocalRecognizer> recognizer, std::uint64_t generation);
    void checkStoredModel(const std::stop_token& stop, WhisperModelSize size, const ModelHubSource& source,
                          const ModelManifest& manifest, const FileVersion& version, std::uint64_t generation);

    mutable std::mutex m_mutex;
    std::shared_ptr<LocalRecognizer> m_recognizer;
    std::uint64_t m_loadGeneration = 0;  // counts started loads, under m_mutex
    // Last: it stops and ends before the state it uses goes away.
    std::jthread m_storedModelCheck;  // under m_mutex
};
