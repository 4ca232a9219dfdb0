#pragma once

#include "services/backend/BackendAuthClient.h"
#include "services/backend/BackendAuthEventStream.h"
#include "services/backend/BackendRestClient.h"
#include "services/backend/BackendSession.h"
#include "services/backend/BackendSessionStore.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Keychain;

// Our client of the hosted backend: e-mail code sign-in, the session and its refresh, sign-in
// events, and table access with the signed-in user's token.
//
// The session is kept across launches in the secret store and only there. The access token is
// refreshed when it is within 90 s of expiry and once after the REST layer answers 401; a
// rotated refresh token is stored before the new access token is used. When the server says
// the session is gone (a refresh refused, a user or session that no longer exists), the client
// signs out locally; a network failure never does.
//
// Every call blocks and may be made from any thread except the main thread; calls may overlap.
class BackendClient
{
public:
    using Clock = std::function<QDateTime()>;

    BackendClient(const QUrl& projectUrl, const QString& apiKey, Keychain& keychain,
                  Clock clock = &QDateTime::currentDateTimeUtc);
    BackendClient(const BackendClient&) = delete;
    BackendClient& operator=(const BackendClient&) = delete;

    // The current session, refreshed first when close to expiry; none when signed out. A held
    // session that could not be refreshed for want of a network is still returned.
    std::optional<BackendSession> session();

    void sendOtp(const QString& email);
    // Stores the new session and reports signedIn.
    BackendSession verifyOtp(const QString& email, const QString& code);
    // Ends every session of the user on the server, then always forgets the session here and
    // reports signedOut; throws (after that) when the server could not be told.
    void signOut();

    // The REST layer with the signed-in user's token (the public key when signed out).
    QJsonArray selectNewest(const QString& table, const QStringList& columns, const QString& orderColumn, int limit);
    void insert(const QString& table, const QJsonObject& row);

    // Feeds `stream` from now on: first initialSession, once the stored session is loaded, then
    // every later change in order. The client holds the stream weakly.
    void subscribe(const std::shared_ptr<BackendAuthEventStream>& stream);

    // For the program's end: calls still waiting for the keychain to give the stored session, and
    // every later one that would, throw a Cancelled BackendError instead, as requests do after
    // HttpClient::cancelAll(). A keychain that does not answer then holds no thread that the end
    // of the program waits for.
    static void abandonKeychainWaits();

private:
    struct StoredSessionRead;

    void ensureLoaded();
    std::optional<BackendSession> readStoredSession();
    std::optional<BackendSession> checkStoredSession(std::optional<BackendSession> stored);
    BackendSession refresh(const BackendSession& current);
    void adopt(const BackendSession& session);
    void signOutLocally();
    void broadcast(BackendAuthEvent event);
    template<typename Call>
    auto withUserToken(Call call);

    const QString m_apiKey;
    const Clock m_clock;
    const BackendAuthClient m_auth;
    const BackendRestClient m_rest;
    BackendSessionStore m_store;

    std::mutex m_loadMutex;     // held while the stored session is checked, once per run
    std::mutex m_refreshMutex;  // one refresh at a time: a refresh token is good for one use
    // Delivers events one at a time and in order. Recursive, and never held together with
    // m_mutex while pushing, so a consumer's continuation that runs inline may call back in.
    std::recursive_mutex m_eventMutex;
    std::mutex m_mutex;         // guards the fields below
    bool m_loaded = false;
    std::shared_ptr<StoredSessionRead> m_storedSessionRead;  // once started
    std::optional<BackendSession> m_session;
    std::vector<std::weak_ptr<BackendAuthEventStream>> m_subscribers;
};
