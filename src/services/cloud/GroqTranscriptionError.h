#pragma once

#include <QString>

#include <stdexcept>

// The cloud speech service's own error; what() is the user-readable description.
class GroqTranscriptionError : public std::runtime_error
{
public:
    enum class Kind { apiError, noAPIKey, invalidResponse };

    static GroqTranscriptionError apiError(int statusCode, const QString& body)
    {
        // The answer's body stays out of the description: it is for diagnosis, not for users.
        return GroqTranscriptionError(Kind::apiError,
                                      QStringLiteral("Groq transcription failed (HTTP %1).").arg(statusCode),
                                      statusCode, body);
    }
    static GroqTranscriptionError noAPIKey()
    {
        return GroqTranscriptionError(Kind::noAPIKey, QStringLiteral("Add a Groq API key in Settings."));
    }
    static GroqTranscriptionError invalidResponse()
    {
        return GroqTranscriptionError(Kind::invalidResponse, QStringLiteral("Groq returned an invalid response."));
    }

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }  // apiError only
    QString body() const { return m_body; }          // apiError only
    QString description() const { return QString::fromUtf8(what()); }

private:
    GroqTranscriptionError(Kind kind, const QString& description, int statusCode = 0, QString body = {})
        : std::runtime_error(description.toStdString()), m_kind(kind), m_statusCode(statusCode), m_body(std::move(body))
    {
    }

    Kind m_kind;
    int m_statusCode;
    QString m_body;
};
