#pragma once

#include <stdexcept>

// The on-device recognition service's own error.
class TranscriptionError : public std::runtime_error
{
public:
    enum class Kind { modelNotLoaded, loadSuperseded };

    explicit TranscriptionError(Kind kind)
        : std::runtime_error(kind == Kind::modelNotLoaded
                                 ? "Whisper model not loaded. Please wait for download to complete."
                                 : "Model load superseded by a newer load")
        , m_kind(kind)
    {
    }

    static TranscriptionError modelNotLoaded() { return TranscriptionError(Kind::modelNotLoaded); }
    // A later load started before this one finished; its outcome decides what is loaded.
    static TranscriptionError loadSuperseded() { return TranscriptionError(Kind::loadSuperseded); }

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
