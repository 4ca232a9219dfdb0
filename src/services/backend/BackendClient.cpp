#include "services/backend/BackendClient.h"

#include "services/backend/BackendError.h"

#include <QThreadPool>

#include <condition_variable>

namespace {

constexpr qint64 kRefreshMarginSeconds = 90;

// Every client's stored-session read, and whether the waits for them have been given up.
std::mutex g_readMutex;
std::condition_variable g_readEnded;
bool g_readWaitsAbandoned = false;

// A keychain that does not answer holds its caller until its D-Bus time-out. The reads run here,
// where neither a call given up at quit nor the program's end waits for them: never destroyed.
QThreadPool& keychainReadThreads()
{
    static QThreadPool* const pool = new QThreadPool;
    return *pool;
}

// The server's answer means the session no longer exists (revoked, expired, reused, user gone),
// as opposed to a network failure, a server fault or a rate limit, after which it is kept. Only
// the auth server's own refusal counts: it always names an error code, while a proxy or captive
// portal that answers in its place (407, an HTML 403) does not.
bool sessionIsGone(const BackendError& error)
{
    if (error.kind() != BackendError::Kind::Server || error.code().isEmpty())
        return false;
    const int status = error.status();
    return status >= 400 && status < 500 && status != 408 && status != 409 && status != 429;
}

}  // namespace

BackendClient::BackendClient(const QUrl& projectUrl, const QString& apiKey, Keychain& keychain, Clock clock)
    : m_apiKey(apiKey), m_clock(std::move(clock)), m_auth(projectUrl, apiKey), m_rest(projectUrl, apiKey),
      m_store(keychain)
{
}

struct BackendClient::StoredSessionRead
{
    bool answered = false;  // under g_readMutex, like the session
    std::optional<BackendSession> session;
};

void BackendClient::abandonKeychainWaits()
{
    {
        std::lock_guard guard(g_readMutex);
        g_readWaitsAbandoned = true;
    }
    g_readEnded.notify_all();
}

void BackendClient::ensureLoaded()
{
    {
        std::lock_guard guard(m_mutex);
        if (m_loaded)
            return;
    }
    std::optional<BackendSession> stored = readStoredSession();
    std::lock_guard loadGuard(m_loadMutex);
    {
        std::lock_guard guard(m_mutex);
        if (m_loaded)
            return;
    }
    std::optional<BackendSession> session = checkStoredSession(std::move(stored));
    std::lock_guard guard(m_mutex);
    m_session = std::move(session);
    m_loaded = true;
}

// Once per run, on a thread of its own that the callers wait for until the program quits.
std::optional<BackendSession> BackendClient::readStoredSession()
{
    std::shared_ptr<StoredSessionRead> read;
    {
        std::lock_guard guard(m_mutex);
        if (!m_storedSessionRead) {
            m_storedSessionRead = std::make_shared<StoredSessionRead>();
            // The read holds what it uses, as it may outlast this client.
            keychainReadThreads().start([read = m_storedSessionRead, store = m_store]() mutable {
                std::optional<BackendSession> session = store.load();
                {
                    std::lock_guard guard(g_readMutex);
                    read->session = std::move(session);
                    read->answered = true;
                }
                g_readEnded.notify_all();
            });
        }
        read = m_storedSessionRead;
    }
    std::unique_lock lock(g_readMutex);
    g_readEnded.wait(lock, [&read] { return read->answered || g_readWaitsAbandoned; });
    if (!read->answered)
        throw BackendError(BackendError::Kind::Cancelled, QStringLiteral("The keychain did not answer before quit."));
    return read->session;
}

// Once per run: a stored session that is about to expire is refreshed; a still-valid one is
// checked with the auth server, which tells whether it was ended elsewhere in the meantime.
std::optional<BackendSession> BackendClient::checkStoredSession(std::optional<BackendSession> stored)
{
    if (!stored)
        return std::nullopt;
    try {
        if (m_clock().secsTo(stored->expiresAt) > kRefreshMarginSeconds) {
            try {
                stored->user = m_auth.user(stored->accessToken);
                return stored;
            } catch (const BackendError& error) {
                // An expired or unverifiable token ("bad_jwt") is what a refresh is for.
                if (!(error.status() == 403 && error.code() == QLatin1String("bad_jwt")))
                    throw;
            }
        }
        const BackendSession fresh = BackendSession::fromTokenResponse(m_auth.refresh(stored->refreshToken), m_clock());
        m_store.save(fresh);
        return fresh;
    } catch (const BackendError& error) {
        if (!sessionIsGone(error))
            return stored;
        m_store.clear();
        return std::nullopt;
    }
}

std::optional<BackendSession> BackendClient::session()
{
    ensureLoaded();
    std::optional<BackendSession> current;
    {
        std::lock_guard guard(m_mutex);
        current = m_session;
    }
    if (!current || m_clock().secsTo(current->expiresAt) > kRefreshMarginSeconds)
        return current;
    try {
        return refresh(*current);
    } catch (const BackendError&) {
        std::lock_guard guard(m_mutex);
        return m_session;  // none when the refresh signed out, else the session kept offline
    }
}

BackendSession BackendClient::refresh(const BackendSession& current)
{
    std::lock_guard refreshGuard(m_refreshMutex);
    {
        std::lock_guard guard(m_mutex);
        if (!m_session)
            throw BackendError(BackendError::Kind::Server, QStringLiteral("Not signed in."), 401);
        // Another caller refreshed while this one waited: its tokens are the ones to use.
        if (m_session->refreshToken != current.refreshToken)
            return *m_session;
    }
    QJsonObject answer;
    try {
        answer = m_auth.refresh(current.refreshToken);
    } catch (const BackendError& error) {
        if (sessionIsGone(error))
            signOutLocally();
        throw;
    }
    const BackendSession fresh = BackendSession::fromTokenResponse(answer, m_clock());
    // The old refresh token is spent: store the new one before the new access token goes out.
    m_store.save(fresh);
    {
        std::lock_guard guard(m_mutex);
        m_session = fresh;
    }
    broadcast(BackendAuthEvent::tokenRefreshed);
    return fresh;
}

void BackendClient::adopt(const BackendSession& session)
{
    m_store.save(session);
    {
        std::lock_guard guard(m_mutex);
        m_session = session;
    }
    broadcast(BackendAuthEvent::signedIn);
}

void BackendClient::signOutLocally()
{
    m_store.clear();
    bool hadSession = false;
    {
        std::lock_guard guard(m_mutex);
        hadSession = m_session.has_value();
        m_session.reset();
    }
    if (hadSession)
        broadcast(BackendAuthEvent::signedOut);
}

void BackendClient::broadcast(BackendAuthEvent event)
{
    std::lock_guard order(m_eventMutex);
    std::vector<std::shared_ptr<BackendAuthEventStream>> streams;
    {
        std::lock_guard guard(m_mutex);
        std::erase_if(m_subscribers, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : m_subscribers) {
            if (auto stream = weak.lock())
                streams.push_back(std::move(stream));
        }
    }
    for (const auto& stream : streams)
        stream->push(event);
}

void BackendClient::subscribe(const std::shared_ptr<BackendAuthEventStream>& stream)
{
    ensureLoaded();
    // Under the delivery lock no later event can overtake the initial one.
    std::lock_guard order(m_eventMutex);
    stream->push(BackendAuthEvent::initialSession);
    std::lock_guard guard(m_mutex);
    m_subscribers.push_back(stream);
}

void BackendClient::sendOtp(const QString& email)
{
    m_auth.sendOtp(email);
}

BackendSession BackendClient::verifyOtp(const QString& email, const QString& code)
{
    ensureLoaded();
    const BackendSession session = BackendSession::fromTokenResponse(m_auth.verifyOtp(email, code), m_clock());
    adopt(session);
    return session;
}

void BackendClient::signOut()
{
    const std::optional<BackendSession> current = session();
    std::optional<BackendError> failure;
    if (current) {
        try {
            m_auth.logoutGlobally(current->accessToken);
        } catch (const BackendError& error) {
            // 401/403/404: the server no longer knows this session, which is the goal.
            const bool alreadyGone = error.kind() == BackendError::Kind::Server
                                     && (error.status() == 401 || error.status() == 403 || error.status() == 404);
            if (!alreadyGone)
                failure = error;
        }
    }
    signOutLocally();
    if (failure)
        throw *failure;
}

template<typename Call>
auto BackendClient::withUserToken(Call call)
{
    const std::optional<BackendSession> current = session();
    try {
        return call(current ? current->accessToken : m_apiKey);
    } catch (const BackendError& error) {
        if (!current || error.status() != 401)
            throw;
    }
    // The token was refused (expired early, revoked, clock skew): refresh once and retry once.
    const BackendSession fresh = refresh(*current);
    return call(fresh.accessToken);
}

QJsonArray BackendClient::selectNewest(const QString& table, const QStringList& columns, const QString& orderColumn,
                                       int limit)
{
    return withUserToken([&](const QString& bearer) {
        return m_rest.selectNewest(table, columns, orderColumn, limit, bearer);
    });
}

void BackendClient::insert(const QString& table, const QJsonObject& row)
{
    withUserToken([&](const QString& bearer) { m_rest.insert(table, row, bearer); });
}
