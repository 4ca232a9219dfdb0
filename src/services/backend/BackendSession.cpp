#include "services/backend/BackendSession.h"

#include "services/backend/BackendError.h"

#include <QJsonDocument>
#include <QTimeZone>

std::optional<BackendUser> backendUserFromJson(const QJsonObject& user)
{
    const QUuid id = QUuid::fromString(user.value(QLatin1String("id")).toString());
    if (id.isNull())
        return std::nullopt;
    BackendUser result{id, std::nullopt};
    const QJsonValue email = user.value(QLatin1String("email"));
    // The auth server sends "" for a user without an address (a phone sign-up).
    if (email.isString() && !email.toString().isEmpty())
        result.email = email.toString();
    return result;
}

BackendUser BackendSession::backendUser() const
{
    return backendUserFromJson(user).value_or(BackendUser{});
}

BackendSession BackendSession::fromTokenResponse(const QJsonObject& response, const QDateTime& now)
{
    BackendSession session;
    session.accessToken = response.value(QLatin1String("access_token")).toString();
    session.refreshToken = response.value(QLatin1String("refresh_token")).toString();
    session.tokenType = response.value(QLatin1String("token_type")).toString(QStringLiteral("bearer"));
    session.user = response.value(QLatin1String("user")).toObject();
    const QJsonValue expiresAt = response.value(QLatin1String("expires_at"));
    const QJsonValue expiresIn = response.value(QLatin1String("expires_in"));
    if (expiresAt.isDouble())
        session.expiresAt = QDateTime::fromSecsSinceEpoch(qint64(expiresAt.toDouble()), Qt::UTC);
    else if (expiresIn.isDouble())
        session.expiresAt = now.addSecs(qint64(expiresIn.toDouble()));
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty() || !session.expiresAt.isValid()
        || !backendUserFromJson(session.user))
        throw BackendError(BackendError::Kind::Decoding,
                           QStringLiteral("The sign-in answer of the backend is incomplete."));
    return session;
}

QByteArray BackendSession::serialize() const
{
    QJsonObject object{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), tokenType},
        {QStringLiteral("expires_at"), double(expiresAt.toSecsSinceEpoch())},
        {QStringLiteral("user"), user},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<BackendSession> BackendSession::deserialize(const QByteArray& stored)
{
    const QJsonObject object = QJsonDocument::fromJson(stored).object();
    try {
        return fromTokenResponse(object, QDateTime());
    } catch (const BackendError&) {
        return std::nullopt;
    }
}
