#include "services/backend/BackendAuthClient.h"

#include "services/backend/BackendHttp.h"

#include <QJsonDocument>
#include <QUrlQuery>

BackendAuthClient::BackendAuthClient(QUrl projectUrl, QString apiKey)
    : m_projectUrl(std::move(projectUrl)), m_apiKey(std::move(apiKey))
{
}

QUrl BackendAuthClient::endpoint(const QString& path) const
{
    return BackendHttp::url(m_projectUrl, QStringLiteral("/auth/v1") + path);
}

void BackendAuthClient::sendOtp(const QString& email) const
{
    HttpRequest request = BackendHttp::request("POST", endpoint(QStringLiteral("/otp")), m_apiKey, m_apiKey);
    request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                                  {QStringLiteral("create_user"), true}}));
    BackendHttp::send(request);
}

QJsonObject BackendAuthClient::verifyOtp(const QString& email, const QString& code) const
{
    HttpRequest request = BackendHttp::request("POST", endpoint(QStringLiteral("/verify")), m_apiKey, m_apiKey);
    request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("email")},
                                                  {QStringLiteral("email"), email},
                                                  {QStringLiteral("token"), code}}));
    return BackendHttp::jsonObject(BackendHttp::send(request));
}

QJsonObject BackendAuthClient::refresh(const QString& refreshToken) const
{
    QUrl url = endpoint(QStringLiteral("/token"));
    url.setQuery(QStringLiteral("grant_type=refresh_token"));
    HttpRequest request = BackendHttp::request("POST", url, m_apiKey, m_apiKey);
    request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), refreshToken}}));
    return BackendHttp::jsonObject(BackendHttp::send(request));
}

QJsonObject BackendAuthClient::user(const QString& accessToken) const
{
    const HttpRequest request = BackendHttp::request("GET", endpoint(QStringLiteral("/user")), m_apiKey, accessToken);
    return BackendHttp::jsonObject(BackendHttp::send(request));
}

void BackendAuthClient::logoutGlobally(const QString& accessToken) const
{
    QUrl url = endpoint(QStringLiteral("/logout"));
    url.setQuery(QStringLiteral("scope=global"));
    HttpRequest request = BackendHttp::request("POST", url, m_apiKey, accessToken);
    BackendHttp::send(request);
}
