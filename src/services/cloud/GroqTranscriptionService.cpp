#include "services/cloud/GroqTranscriptionService.h"

#include "platform/HttpClient.h"
#include "services/cloud/GroqTranscriptionError.h"
#include "services/cloud/JsonDecodingError.h"
#include "services/endpoints/ServiceEndpoints.h"
#include "services/text/ServerText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::chrono::seconds kTimeout{15};
const QString kPath = QStringLiteral("/openai/v1/audio/transcriptions");
const QString kModel = QStringLiteral("whisper-large-v3-turbo");
const QString kFileName = QStringLiteral("dictation.wav");
constexpr std::uint32_t kSampleRate = 16000;
// The answer is {"text": ...} and a little metadata; even five minutes of fast speech is tens of KB.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

// Whisper's decoder holds at most 448 tokens per 30-second window, under 15 a second: even at
// several characters a token a real transcript stays far below 100 characters per second of audio.
qsizetype maxTranscriptLength(std::size_t samples)
{
    return 1000 + 100 * qsizetype(samples / kSampleRate);
}

void appendLE16(QByteArray& bytes, std::uint16_t value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char(value >> 8));
}

void appendLE32(QByteArray& bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xff));
}

std::int16_t pcm16(float sample)
{
    if (std::isnan(sample))
        return 0;  // a broken sample is silence, not undefined behaviour
    return static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

QString newBoundary()
{
    return QStringLiteral("Murmora-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

QByteArray GroqTranscriptionService::createWAV(const std::vector<float>& samples)
{
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    QByteArray wav;
    wav.reserve(44 + qsizetype(dataSize));
    wav.append("RIFF");
    appendLE32(wav, 36 + dataSize);
    wav.append("WAVE");
    wav.append("fmt ");
    appendLE32(wav, 16);
    appendLE16(wav, 1);  // integer PCM
    appendLE16(wav, 1);  // mono
    appendLE32(wav, kSampleRate);
    appendLE32(wav, kSampleRate * 2);
    appendLE16(wav, 2);
    appendLE16(wav, 16);
    wav.append("data");
    appendLE32(wav, dataSize);
    const qsizetype header = wav.size();
    wav.resize(header + qsizetype(dataSize));
    char* out = wav.data() + header;
    for (float sample : samples) {
        const auto value = static_cast<std::uint16_t>(pcm16(sample));
        *out++ = char(value & 0xff);
        *out++ = char(value >> 8);
    }
    return wav;
}

void GroqTranscriptionService::appendField(const QString& name, const QString& value, const QString& boundary,
                                           QByteArray& body)
{
    body.append(QStringLiteral("--%1\r\n").arg(boundary).toUtf8());
    body.append(QStringLiteral("Content-Disposition: form-data; name=\"%1\"\r\n\r\n").arg(name).toUtf8());
    body.append((value + QStringLiteral("\r\n")).toUtf8());
}

void GroqTranscriptionService::appendFile(const QByteArray& data, const QString& filename, const QString& boundary,
                                          QByteArray& body)
{
    body.append(QStringLiteral("--%1\r\n").arg(boundary).toUtf8());
    body.append(QStringLiteral("Content-Disposition: form-data; name=\"file\"; filename=\"%1\"\r\n").arg(filename).toUtf8());
    body.append("Content-Type: audio/wav\r\n\r\n");
    body.append(data);
    body.append("\r\n");
}

QString GroqTranscriptionService::transcribe(const std::vector<float>& audioSamples, const QString& apiKey,
                                             const std::optional<QString>& language) const
{
    if (apiKey.isEmpty())
        throw GroqTranscriptionError::noAPIKey();

    const QString boundary = newBoundary();
    QByteArray body;
    const QByteArray wav = createWAV(audioSamples);
    body.reserve(wav.size() + 1024);
    appendField(QStringLiteral("model"), kModel, boundary, body);
    if (language)
        appendField(QStringLiteral("language"), *language, boundary, body);
    appendFile(wav, kFileName, boundary, body);
    body.append(QStringLiteral("--%1--\r\n").arg(boundary).toUtf8());

    HttpRequest request;
    request.method = "POST";
    request.url = endpointUrl(kGroqEndpointSetting, kGroqEndpointDefault, kPath);
    request.timeout = kTimeout;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    request.body = std::move(body);

    const HttpResponse response = HttpClient::send(request);
    if (response.statusCode == 0)
        throw GroqTranscriptionError::invalidResponse();
    if (response.statusCode != 200) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder(response.body);
        if (decoder.hasError())
            text = QStringLiteral("Unknown error");
        throw GroqTranscriptionError::apiError(response.statusCode, text);
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw JsonDecodingError(QStringLiteral("The transcription answer is not JSON: ") + parseError.errorString());
    const QJsonValue text = document.object().value(QStringLiteral("text"));
    if (!document.isObject() || !text.isString())
        throw JsonDecodingError(QStringLiteral("The transcription answer has no text."));
    const QString transcript = cleanedServerText(text.toString()).trimmed();
    if (transcript.size() > maxTranscriptLength(audioSamples.size()))
        throw GroqTranscriptionError::invalidResponse();
    return transcript;
}
