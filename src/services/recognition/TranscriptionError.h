#pragma once

#include <stdexcept>

// The on-device recognition service's own error.
class TranscriptionError : public std::runtime_error
{
public:
    enum class Kind { modelNotLoaded };

    explicit TranscriptionError(Kind kind)
        : std::runtime_error("Whisper model not loaded. Please wait for download to complete.")
        , m_kind(kind)
    {
    }

    static TranscriptionError modelNotLoaded() { return TranscriptionError(Kind::modelNotLoaded); }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
