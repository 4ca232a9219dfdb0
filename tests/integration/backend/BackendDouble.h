#pragma once

#include "LocalHttpServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

// The hosted backend's auth server and REST layer, in process on 127.0.0.1: e-mail codes with a
// lifetime and a 60 s resend floor, sessions with rotating refresh tokens (the direct parent of
// the active token is forgiven, any older one revokes the session), access tokens that expire by
// the double's own clock, the two error forms of the auth server chosen by the request's
// X-Supabase-Api-Version header, and a "transcripts" table whose row rules attribute an insert
// to the token's user and return only that user's rows.
class BackendDouble
{
public:
    static constexpr qint64 kAccessLifetime = 3600;
    static constexpr qint64 kCodeLifetime = 3600;
    static constexpr int kMaxRows = 1000;

    explicit BackendDouble(QString apiKey = QStringLiteral("anon-public-key")) : m_apiKey(std::move(apiKey))
    {
        routes();
        m_server.start();
    }

    QString url() const { return m_server.baseUrl(); }
    QString apiKey() const { return m_apiKey; }

    // The double's clock, in seconds since the epoch.
    void setNow(qint64 seconds) { std::lock_guard g(m_mutex); m_now = seconds; }
    void advance(qint64 seconds) { std::lock_guard g(m_mutex); m_now += seconds; }

    // Answer in the legacy error form whatever the request asks for (an older server).
    void setLegacyErrors(bool legacy) { std::lock_guard g(m_mutex); m_legacyErrors = legacy; }
    // Verified users of this address carry no e-mail (as after a phone sign-up).
    void setUserWithoutEmail(const QString& email) { std::lock_guard g(m_mutex); m_noEmail.insert(email); }
    // Something in between (a proxy, a captive portal, a failing gateway) answers every request
    // to `path` with this status and body instead of the auth server; an empty path stops it.
    void interceptAuth(std::string path, int status, std::string body, std::string contentType)
    {
        std::lock_guard g(m_mutex);
        m_intercept = Intercept{std::move(path), status, std::move(body), std::move(contentType), {}};
    }
    // Like interceptAuth, for any path, with an answer of the test's making (an empty path stops it).
    void intercept(std::string path, std::function<void(httplib::Response&)> answer)
    {
        std::lock_guard g(m_mutex);
        m_intercept = Intercept{std::move(path), 0, {}, {}, std::move(answer)};
    }
    // Runs before every auth request is answered, on the server's thread, with its path.
    void onAuthRequest(std::function<void(const std::string& path)> hook) { std::lock_guard g(m_mutex); m_authHook = std::move(hook); }
    // Runs before every REST request is answered, on the server's thread.
    void onRestRequest(std::function<void(const QString& bearer)> hook) { std::lock_guard g(m_mutex); m_restHook = std::move(hook); }

    // The code mailed to an address ("reading the mail").
    QString codeFor(const QString& email) { std::lock_guard g(m_mutex); return m_codes.value(email.toLower()).code; }
    // Everything secret the double handed out: codes, access and refresh tokens.
    QStringList secretsIssued() { std::lock_guard g(m_mutex); return m_secrets; }
    // The active refresh token of the session an access token belongs to.
    QString activeRefreshTokenFor(const QString& accessToken)
    {
        std::lock_guard g(m_mutex);
        const auto access = m_access.find(accessToken);
        return access == m_access.end() ? QString() : m_sessions[access->second.session].activeRefresh;
    }
    // Ends a session on the server's side (another device's global sign-out, an expiry).
    void endAllSessionsOf(const QString& email)
    {
        std::lock_guard g(m_mutex);
        const QString id = m_users.value(email.toLower());
        for (auto& [key, session] : m_sessions)
            if (session.user == id)
                session.alive = false;
    }
    void deleteUser(const QString& email) { std::lock_guard g(m_mutex); m_users.remove(email.toLower()); }
    QString userIdOf(const QString& email) { std::lock_guard g(m_mutex); return m_users.value(email.toLower()); }

    // Rows as stored (with user_id), and a way to put rows in without the REST layer.
    QList<QJsonObject> storedRows() { std::lock_guard g(m_mutex); return m_rows; }
    void seedRow(QJsonObject row) { std::lock_guard g(m_mutex); m_rows << row; }
    QList<QJsonObject> insertBodies() { std::lock_guard g(m_mutex); return m_insertBodies; }
    QStringList restQueries() { std::lock_guard g(m_mutex); return m_restQueries; }

    int refreshCount() { std::lock_guard g(m_mutex); return m_refreshes; }
    int restUnauthorizedCount() { std::lock_guard g(m_mutex); return m_restUnauthorized; }
    int userCalls() { std::lock_guard g(m_mutex); return m_userCalls; }
    int logoutCalls() { std::lock_guard g(m_mutex); return m_logoutCalls; }

    static QString timestamp(qint64 seconds, int micros = 0)
    {
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
               + QStringLiteral(".%1+00:00").arg(micros, 6, 10, QLatin1Char('0'));
    }

private:
    struct Intercept
    {
        std::string path;
        int status = 0;
        std::string body;
        std::string contentType;
        std::function<void(httplib::Response&)> answer;
    };
    struct Code { QString code; qint64 issued = 0; };
    struct Session { QString user; bool alive = true; QString activeRefresh; QString parentRefresh; };
    struct Access { QString user; QString session; qint64 expiresAt = 0; };

    static QString random(const QString& prefix, int length)
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        QString text = prefix;
        for (int i = 0; i < length; ++i)
            text += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(62)]);
        return text;
    }

    static QJsonObject body(const httplib::Request& request)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    }

    static void json(httplib::Response& response, int status, const QJsonValue& value)
    {
        response.status = status;
        const QByteArray text = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        response.set_content(text.toStdString(), "application/json");
    }

    // Caller holds m_mutex.
    void authError(const httplib::Request& request, httplib::Response& response, int status, const char* code,
                   const QString& message)
    {
        response.set_header("x-sb-error-code", code);
        if (request.has_header("X-Supabase-Api-Version") && !m_legacyErrors) {
            response.set_header("X-Supabase-Api-Version", "2024-01-01");
            json(response, status, QJsonObject{{"code", code}, {"message", message}});
        } else {
            json(response, status, QJsonObject{{"code", status}, {"error_code", code}, {"msg", message},
                                               {"error_id", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
        }
    }

    static void restError(httplib::Response& response, int status, const char* code, const QString& message)
    {
        if (status == 401)
            response.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        json(response, status, QJsonObject{{"code", code}, {"details", QJsonValue()}, {"hint", QJsonValue()},
                                           {"message", message}});
    }

    static QString bearer(const httplib::Request& request)
    {
        const std::string header = request.get_header_value("Authorization");
        return header.rfind("Bearer ", 0) == 0 ? QString::fromStdString(header.substr(7)) : QString();
    }

    bool hasKey(const httplib::Request& request, httplib::Response& response)
    {
        if (request.get_header_value("apikey") == m_apiKey.toStdString())
            return true;
        json(response, 401, QJsonObject{{"message", "No API key found in request"}});
        return false;
    }

    QJsonObject userJson(const QString& id)
    {
        const QString email = m_users.key(id);
        return QJsonObject{{"id", id}, {"aud", "authenticated"}, {"role", "authenticated"},
                           {"email", m_noEmail.contains(email) ? QString() : email},
                           {"app_metadata", QJsonObject{{"provider", "email"}}}, {"user_metadata", QJsonObject{}},
                           {"is_anonymous", false}};
    }

    QJsonObject issue(const QString& sessionId, const QString& refresh)
    {
        const QString access = random(QStringLiteral("eyJ"), 40);
        const Session& session = m_sessions[sessionId];
        m_access[access] = Access{session.user, sessionId, m_now + kAccessLifetime};
        m_secrets << access << refresh;
        return QJsonObject{{"access_token", access}, {"token_type", "bearer"}, {"expires_in", kAccessLifetime},
                           {"expires_at", m_now + kAccessLifetime}, {"refresh_token", refresh},
                           {"user", userJson(session.user)}};
    }

    // The token's user for /user and /logout; answers the failure itself when there is none.
    std::optional<Access> authUser(const httplib::Request& request, httplib::Response& response)
    {
        const QString token = bearer(request);
        if (token.isEmpty()) {
            authError(request, response, 401, "no_authorization", "This endpoint requires a Bearer token");
            return std::nullopt;
        }
        const auto access = m_access.find(token);
        if (access == m_access.end() || access->second.expiresAt <= m_now) {
            authError(request, response, 403, "bad_jwt",
                      "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
            return std::nullopt;
        }
        if (!m_sessions[access->second.session].alive) {
            authError(request, response, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
            return std::nullopt;
        }
        if (m_users.key(access->second.user).isEmpty()) {
            authError(request, response, 403, "user_not_found", "User from sub claim in JWT does not exist");
            return std::nullopt;
        }
        return access->second;
    }

    // The REST layer's role: the token's user, none for the public key; answers 401 itself.
    bool restUser(const httplib::Request& request, httplib::Response& response, QString& user)
    {
        const QString token = bearer(request);
        if (m_restHook) {
            m_mutex.unlock();
            m_restHook(token);
            m_mutex.lock();
        }
        if (token == m_apiKey)
            return true;  // anon
        const auto access = m_access.find(token);
        if (access == m_access.end()) {
            ++m_restUnauthorized;
            restError(response, 401, "PGRST301", "JWT could not be decoded");
            return false;
        }
        if (access->second.expiresAt <= m_now) {
            ++m_restUnauthorized;
            restError(response, 401, "PGRST303", "JWT expired");
            return false;
        }
        user = access->second.user;
        return true;
    }

    void routes()
    {
        httplib::Server& s = m_server.server();

        s.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            std::function<void(const std::string&)> authHook;
            {
                std::lock_guard g(m_mutex);
                authHook = m_authHook;
            }
            if (authHook && request.path.rfind("/auth/", 0) == 0)
                authHook(request.path);
            std::lock_guard g(m_mutex);
            if (m_intercept.path.empty() || request.path != m_intercept.path)
                return httplib::Server::HandlerResponse::Unhandled;
            if (m_intercept.answer) {
                m_intercept.answer(response);
            } else {
                response.status = m_intercept.status;
                response.set_content(m_intercept.body, m_intercept.contentType.c_str());
            }
            return httplib::Server::HandlerResponse::Handled;
        });

        s.Post("/auth/v1/otp", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard g(m_mutex);
            if (!hasKey(request, response))
                return;
            const QJsonObject b = body(request);
            const QString email = b.value("email").toString().toLower();
            if (!email.contains(QLatin1Char('@')))
                return authError(request, response, 422, "validation_failed", "Unable to validate email address: invalid format");
            if (!m_users.contains(email) && !b.value("create_user").toBool(true))
                return authError(request, response, 422, "otp_disabled", "Signups not allowed for otp");
            const auto previous = m_codes.find(email);
            if (previous != m_codes.end() && m_now - previous->issued < 60) {
                return authError(request, response, 429, "over_email_send_rate_limit",
                                 QStringLiteral("For security purposes, you can only request this after %1 seconds.")
                                     .arg(60 - (m_now - previous->issued)));
            }
            if (!m_users.contains(email))
                m_users.insert(email, QUuid::createUuid().toString(QUuid::WithoutBraces));
            const QString code = QString::number(QRandomGenerator::global()->bounded(100000, 1000000));
            m_codes.insert(email, Code{code, m_now});
            m_secrets << code;
            json(response, 200, QJsonObject{});
        });

        s.Post("/auth/v1/verify", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard g(m_mutex);
            if (!hasKey(request, response))
                return;
            const QJsonObject b = body(request);
            const QString email = b.value("email").toString().toLower();
            if (b.value("type").toString() != QLatin1String("email") || !email.contains(QLatin1Char('@')))
                return authError(request, response, 422, "validation_failed", "Unable to validate email address: invalid format");
            const auto code = m_codes.find(email);
            if (code == m_codes.end() || code->code != b.value("token").toString() || m_now - code->issued > kCodeLifetime)
                return authError(request, response, 403, "otp_expired", "Token has expired or is invalid");
            m_codes.erase(code);
            const QString sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString refresh = random({}, 22);
            m_sessions[sessionId] = Session{m_users.value(email), true, refresh, {}};
            m_refreshOwner[refresh] = sessionId;
            json(response, 200, issue(sessionId, refresh));
        });

        s.Post("/auth/v1/token", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard g(m_mutex);
            if (!hasKey(request, response))
                return;
            if (request.get_param_value("grant_type") != "refresh_token")
                return json(response, 400, QJsonObject{{"error", "unsupported_grant_type"},
                                                       {"error_description", "unsupported grant type"}});
            const QString token = body(request).value("refresh_token").toString();
            if (token.isEmpty())
                return json(response, 400, QJsonObject{{"error", "invalid_request"},
                                                       {"error_description", "refresh_token required"}});
            ++m_refreshes;
            const auto owner = m_refreshOwner.find(token);
            if (owner == m_refreshOwner.end())
                return authError(request, response, 400, "refresh_token_not_found",
                                 "Invalid Refresh Token: Refresh Token Not Found");
            Session& session = m_sessions[owner->second];
            if (!session.alive)
                return authError(request, response, 400, "session_not_found", "Invalid Refresh Token: Session Expired");
            if (token == session.activeRefresh) {
                const QString next = random({}, 22);
                session.parentRefresh = token;
                session.activeRefresh = next;
                m_refreshOwner[next] = owner->second;
                return json(response, 200, issue(owner->second, next));
            }
            // A client that lost the rotated token may come back once with its parent.
            if (token == session.parentRefresh)
                return json(response, 200, issue(owner->second, session.activeRefresh));
            session.alive = false;
            authError(request, response, 400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        });

        s.Get("/auth/v1/user", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard g(m_mutex);
            ++m_userCalls;
            if (!hasKey(request, response))
                return;
            if (const std::optional<Access> access = authUser(request, response))
                json(response, 200, userJson(access->user));
        });

        s.Post("/auth/v1/logout", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard g(m_mutex);
            ++m_logoutCalls;
            if (!hasKey(request, response))
                return;
            const std::string scope = request.has_param("scope") ? request.get_param_value("scope") : "global";
            if (scope != "global" && scope != "local" && scope != "others")
                return authError(request, response, 400, "validation_failed", "Unsupported logout scope");
            const std::optional<Access> access = authUser(request, response);
            if (!access)
                return;
            for (auto& [id, session] : m_sessions) {
                const bool mine = id == access->session;
                if (session.user == access->user && (scope == "global" || (scope == "local") == mine))
                    session.alive = false;
            }
            response.status = 204;
        });

        s.Get("/rest/v1/transcripts", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard g(m_mutex);
            if (!hasKey(request, response))
                return;
            QString user;
            if (!restUser(request, response, user))
                return;
            m_restQueries << QString::fromStdString(request.target);
            const QStringList columns = QString::fromStdString(request.get_param_value("select")).split(QLatin1Char(','));
            QList<QJsonObject> mine;
            for (const QJsonObject& row : m_rows)
                if (!user.isEmpty() && row.value("user_id").toString() == user)
                    mine << row;
            if (request.get_param_value("order") == "created_at.desc.nullslast")
                std::stable_sort(mine.begin(), mine.end(), [](const QJsonObject& a, const QJsonObject& b) {
                    return a.value("created_at").toString() > b.value("created_at").toString();
                });
            const int limit = request.has_param("limit") ? std::stoi(request.get_param_value("limit")) : kMaxRows;
            QJsonArray out;
            for (const QJsonObject& row : mine) {
                if (out.size() >= std::min(limit, kMaxRows))
                    break;
                QJsonObject selected;
                for (const QString& column : columns)
                    if (row.contains(column))
                        selected.insert(column, row.value(column));
                out.append(selected);
            }
            response.set_header("Content-Range", out.isEmpty() ? "*/*" : ("0-" + std::to_string(out.size() - 1) + "/*"));
            json(response, 200, out);
        });

        s.Post("/rest/v1/transcripts", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard g(m_mutex);
            if (!hasKey(request, response))
                return;
            QString user;
            if (!restUser(request, response, user))
                return;
            QJsonObject row = body(request);
            m_insertBodies << row;
            static const QSet<QString> known{"id", "user_id", "created_at", "source", "kind", "title", "raw_text",
                                             "cleaned_text", "language", "model_used", "llm_cleanup_model",
                                             "duration_seconds", "word_count", "char_count"};
            for (const QString& key : row.keys())
                if (!known.contains(key))
                    return restError(response, 400, "PGRST204",
                                     QStringLiteral("Could not find the '%1' column of 'transcripts' in the schema cache").arg(key));
            const QString owner = row.contains("user_id") ? row.value("user_id").toString() : user;
            if (user.isEmpty() || owner != user)
                return restError(response, user.isEmpty() ? 401 : 403, "42501",
                                 "new row violates row-level security policy for table \"transcripts\"");
            row.insert("id", QUuid::createUuid().toString(QUuid::WithoutBraces));
            row.insert("user_id", user);
            row.insert("created_at", timestamp(m_now, int(m_rows.size() % 1000000)));
            m_rows << row;
            response.status = request.get_header_value("Prefer") == "return=minimal" ? 201 : 500;
        });
    }

    const QString m_apiKey;
    std::mutex m_mutex;
    qint64 m_now = 1'780'000'000;
    bool m_legacyErrors = false;
    QSet<QString> m_noEmail;
    std::function<void(const std::string&)> m_authHook;
    std::function<void(const QString&)> m_restHook;
    Intercept m_intercept;
    QHash<QString, QString> m_users;  // e-mail -> id
    QHash<QString, Code> m_codes;
    std::map<QString, Session> m_sessions;
    std::map<QString, QString> m_refreshOwner;
    std::map<QString, Access> m_access;
    QStringList m_secrets;
    QList<QJsonObject> m_rows;
    QList<QJsonObject> m_insertBodies;
    QStringList m_restQueries;
    int m_refreshes = 0;
    int m_restUnauthorized = 0;
    int m_userCalls = 0;
    int m_logoutCalls = 0;
    LocalHttpServer m_server;  // last: it stops before the state its handlers use goes away
};
