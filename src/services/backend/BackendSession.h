#pragma once

#include "services/backend/BackendUser.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// A signed-in session as the auth server hands it out. Held in memory and in the secret store
// only; never written to the settings file or the log.
struct BackendSession
{
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    QDateTime expiresAt;
    QJsonObject user;  // the server's user object, kept whole

    BackendUser backendUser() const;

    // From a token response (verify, refresh): `expires_at`, or `now` + `expires_in` on servers
    // that send no `expires_at`. Throws BackendError (Decoding) when a member is missing.
    static BackendSession fromTokenResponse(const QJsonObject& response, const QDateTime& now);

    // The stored form, and back; a stored blob lacking a token or the expiry reads as none.
    QByteArray serialize() const;
    static std::optional<BackendSession> deserialize(const QByteArray& stored);
};

// The user record of a user object; none without a valid "id".
std::optional<BackendUser> backendUserFromJson(const QJsonObject& user);
