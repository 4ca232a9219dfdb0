#pragma once

#include <stdexcept>

// Why capture could not start; what() is the user-readable description.
class AudioError : public std::runtime_error
{
public:
    enum class Kind { noInputDevice, converterCreationFailed };

    explicit AudioError(Kind kind) : std::runtime_error(describe(kind)), m_kind(kind) {}

    Kind kind() const { return m_kind; }

    static const char* describe(Kind kind)
    {
        switch (kind) {
        case Kind::noInputDevice:
            return "No audio input device found. Check your microphone.";
        case Kind::converterCreationFailed:
            return "Failed to create audio format converter.";
        }
        return "";
    }

private:
    Kind m_kind;
};
