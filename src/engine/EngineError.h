#pragma once

#include <stdexcept>
#include <string>

namespace whisper {

// The one error type of the engine's public API: every public function either returns normally or
// throws this (out-of-memory included), never anything else.
class EngineError : public std::runtime_error
{
public:
    enum class Kind {
        InvalidModel,    // the file is missing, unreadable, not a Whisper model, truncated or inconsistent
        InvalidArgument, // a caller's input cannot be used (unknown language, wrong buffer size, ...)
        Aborted,         // the caller's abort hook asked to stop
        OutOfMemory,
        Internal,
    };

    EngineError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }

    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

} // namespace whisper
