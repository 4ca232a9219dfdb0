#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

// The hosted backend's auth server (base "/auth/v1"): one blocking call per endpoint, each
// throwing BackendError. Holds no session; BackendClient does.
class BackendAuthClient
{
public:
    BackendAuthClient(QUrl projectUrl, QString apiKey);

    // Mails a one-time code, creating the user when the address is new.
    void sendOtp(const QString& email) const;
    // Verifies an e-mail code; returns the token answer.
    QJsonObject verifyOtp(const QString& email, const QString& code) const;
    // Exchanges a refresh token for a new session; the refresh token rotates.
    QJsonObject refresh(const QString& refreshToken) const;
    // The user of an access token.
    QJsonObject user(const QString& accessToken) const;
    // Ends every session of the token's user.
    void logoutGlobally(const QString& accessToken) const;

private:
    QUrl endpoint(const QString& path) const;

    const QUrl m_projectUrl;
    const QString m_apiKey;
};
