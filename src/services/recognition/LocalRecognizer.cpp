#include "services/recognition/LocalRecognizer.h"

#include "engine/ByteSource.h"
#include "engine/EngineError.h"
#include "engine/Model.h"
#include "engine/ModelLoader.h"
#include "engine/Recognizer.h"
#include "platform/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kSampleRate = 16000;

// The model file read through a descriptor opened as a regular file, so that the engine never
// follows a link or waits on a FIFO found in the store.
class DescriptorByteSource final : public whisper::ByteSource
{
public:
    DescriptorByteSource(int fd, std::size_t size) : m_fd(fd), m_remaining(size) {}

    std::size_t remaining() const override { return m_remaining; }

    bool read(void* destination, std::size_t n) override
    {
        if (n > m_remaining)
            return false;
        auto* out = static_cast<char*>(destination);
        for (std::size_t done = 0; done < n;) {
            const ssize_t got = ::read(m_fd, out + done, n - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += std::size_t(got);
        }
        m_remaining -= n;
        return true;
    }

private:
    int m_fd;
    std::size_t m_remaining;
};

std::shared_ptr<const whisper::Model> loadModelFile(const QString& modelFile)
{
    const std::string name = QFile::encodeName(modelFile).toStdString();
    const PrivateFiles::RegularFile file = PrivateFiles::RegularFile::open(modelFile, O_RDONLY);
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.handle(), &info) != 0) {
        throw whisper::EngineError(whisper::EngineError::Kind::InvalidModel,
                                   "cannot open model file " + name + ": " + file.error().toStdString());
    }
    DescriptorByteSource source(file.handle(), std::size_t(info.st_size));
    // Only EngineError leaves, as from the engine's own loading functions.
    try {
        return whisper::ModelLoader::load(source, name);
    } catch (const whisper::EngineError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw whisper::EngineError(whisper::EngineError::Kind::OutOfMemory, "out of memory while loading the model");
    } catch (const std::exception& error) {
        throw whisper::EngineError(whisper::EngineError::Kind::Internal, error.what());
    }
}

}  // namespace

std::shared_ptr<LocalRecognizer> LocalRecognizer::load(const QString& modelFile)
{
    auto recognizer = std::make_unique<whisper::Recognizer>(loadModelFile(modelFile));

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
