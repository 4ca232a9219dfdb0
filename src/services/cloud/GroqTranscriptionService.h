#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Sends a whole recording once to Groq's Whisper service and returns the transcript. Holds no
// state; writes nothing to the log.
class GroqTranscriptionService
{
public:
    GroqTranscriptionService() = default;

    // Blocks for the round trip (at most 15 s): call it off the main thread. samples are 16 kHz
    // mono in [-1, 1]; language is a code such as "hi", or none. Returns the transcript trimmed.
    // Throws GroqTranscriptionError, JsonDecodingError (a 200 answer without a text member) or
    // HttpError (no answer: connection failure, time-out).
    QString transcribe(const std::vector<float>& audioSamples, const QString& apiKey,
                       const std::optional<QString>& language) const;

    // 16-bit PCM mono 16 kHz WAV bytes: 44-byte header, then each sample clamped to [-1, 1],
    // times 32767, truncated toward zero.
    static QByteArray createWAV(const std::vector<float>& samples);

    // One form field: boundary line, disposition, blank line, value.
    static void appendField(const QString& name, const QString& value, const QString& boundary, QByteArray& body);
    // The file part: boundary line, disposition with file name, content type, bytes.
    static void appendFile(const QByteArray& data, const QString& filename, const QString& boundary, QByteArray& body);
};
