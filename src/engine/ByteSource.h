#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace whisper {

// Sequential input of known length: a file or a memory buffer.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Bytes not yet read.
    virtual std::size_t remaining() const = 0;
    // Reads exactly n bytes (n <= remaining()); false on an input error.
    virtual bool read(void* destination, std::size_t n) = 0;
};

class FileByteSource final : public ByteSource
{
public:
    // Throws EngineError (InvalidModel) when the file cannot be opened or sized.
    explicit FileByteSource(const std::string& path);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    std::size_t remaining() const override { return m_remaining; }
    bool read(void* destination, std::size_t n) override;

private:
    std::FILE* m_file = nullptr;
    std::size_t m_remaining = 0;
};

class MemoryByteSource final : public ByteSource
{
public:
    MemoryByteSource(const void* data, std::size_t size)
        : m_data(static_cast<const unsigned char*>(data))
        , m_remaining(size)
    {
    }
    std::size_t remaining() const override { return m_remaining; }
    bool read(void* destination, std::size_t n) override;

private:
    const unsigned char* m_data;
    std::size_t m_remaining;
};

} // namespace whisper
