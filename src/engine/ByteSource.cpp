#include "engine/ByteSource.h"

#include "engine/EngineError.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace whisper {

FileByteSource::FileByteSource(const std::string& path)
{
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        throw EngineError(EngineError::Kind::InvalidModel,
                          "cannot open model file " + path + ": " + std::strerror(errno));
    struct stat info {};
    if (fstat(fileno(m_file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(m_file);
        m_file = nullptr;
        throw EngineError(EngineError::Kind::InvalidModel, "model path is not a regular file: " + path);
    }
    m_remaining = static_cast<std::size_t>(info.st_size);
}

FileByteSource::~FileByteSource()
{
    if (m_file)
        std::fclose(m_file);
}

bool FileByteSource::read(void* destination, std::size_t n)
{
    if (n > m_remaining)
        return false;
    if (n > 0 && std::fread(destination, 1, n, m_file) != n)
        return false;
    m_remaining -= n;
    return true;
}

bool MemoryByteSource::read(void* destination, std::size_t n)
{
    if (n > m_remaining)
        return false;
    if (n > 0)
        std::memcpy(destination, m_data, n);
    m_data += n;
    m_remaining -= n;
    return true;
}

} // namespace whisper
