#include "services/backend/BackendHttp.h"

#include "platform/HttpError.h"
#include "services/backend/BackendError.h"

#include <QJsonDocument>

#include <chrono>

namespace BackendHttp {

namespace {

constexpr std::chrono::seconds kTimeout{30};
// Sessions, users and error answers are a few KB; table reads set their own limit.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

QJsonValue parsedBody(const HttpResponse& response)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError)
        throw BackendError(BackendError::Kind::Decoding,
                           QStringLiteral("The backend's answer is not valid JSON: ") + error.errorString() + QLatin1Char('.'));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QString firstString(const QJsonObject& object, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

}  // namespace

QUrl url(const QUrl& projectUrl, const QString& path)
{
    QUrl result = projectUrl;
    QString basePath = result.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    result.setPath(basePath + path);
    return result;
}

HttpRequest request(const QByteArray& method, const QUrl& url, const QString& apiKey, const QString& bearer)
{
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = kTimeout;
    request.followRedirects = false;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.setHeader("apikey", apiKey.toUtf8());
    request.setHeader("Authorization", "Bearer " + bearer.toUtf8());
    request.setHeader("Accept", "application/json");
    // Selects the auth server's current error form; the REST layer ignores it.
    request.setHeader("X-Supabase-Api-Version", "2024-01-01");
    request.setHeader("X-Client-Info", QByteArray("murmora-desktop/") + MURMORA_VERSION);
    return request;
}

HttpResponse send(const HttpRequest& request)
{
    HttpResponse response;
    try {
        response = HttpClient::send(request);
    } catch (const HttpError& error) {
        const bool cancelled = error.kind() == HttpError::Kind::Cancelled;
        throw BackendError(cancelled ? BackendError::Kind::Cancelled : BackendError::Kind::Network, error.description());
    }
    if (response.statusCode < 200 || response.statusCode > 299)
        throw errorFromResponse(response);
    return response;
}

BackendError errorFromResponse(const HttpResponse& response)
{
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    // "code" is the error code in the versioned and REST forms and the HTTP status in the legacy one.
    QString code = body.value(QLatin1String("code")).isString() ? body.value(QLatin1String("code")).toString()
                                                                 : firstString(body, {"error_code", "error"});
    if (code.isEmpty())
        code = QString::fromUtf8(response.header("x-sb-error-code"));
    QString message = firstString(body, {"msg", "message", "error_description", "error"});
    if (message.isEmpty())
        message = QStringLiteral("The backend answered with status %1.").arg(response.statusCode);
    return BackendError(BackendError::Kind::Server, message, response.statusCode, code);
}

QJsonObject jsonObject(const HttpResponse& response)
{
    const QJsonValue value = parsedBody(response);
    if (!value.isObject())
        throw BackendError(BackendError::Kind::Decoding, QStringLiteral("The backend's answer is not a JSON object."));
    return value.toObject();
}

QJsonArray jsonArray(const HttpResponse& response)
{
    const QJsonValue value = parsedBody(response);
    if (!value.isArray())
        throw BackendError(BackendError::Kind::Decoding, QStringLiteral("The backend's answer is not a JSON array."));
    return value.toArray();
}

}  // namespace BackendHttp
