#include "log/LogFile.h"
#include "platform/UserDefaults.h"
#include "services/backend/BackendError.h"
#include "services/backend/BackendSessionStore.h"
#include "services/backend/SupabaseService.h"

#include "BackendDouble.h"
#include "EndlessBody.h"
#include "FakeKeychain.h"
#include "DebugLogLines.h"
#include "LogLineChecks.h"
#include "TestEnvironment.h"

#include <QFile>

#include <atomic>

namespace {

const QString kEmail = QStringLiteral("ada@example.org");

template<typename T>
T await(QFuture<T> future)
{
    future.waitForFinished();
    if constexpr (!std::is_void_v<T>)
        return future.result();
}

std::optional<BackendAuthEvent> nextEvent(const std::shared_ptr<BackendAuthEventStream>& stream, int timeoutMs = 10000)
{
    QFuture<BackendAuthEvent> next = stream->next();
    if (!QTest::qWaitFor([&] { return next.isFinished(); }, timeoutMs))
        return std::nullopt;
    return next.result();
}

std::optional<BackendSession> storedSession(FakeKeychain& keychain)
{
    return BackendSessionStore(keychain).load();
}

}  // namespace

class SupabaseServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SupabaseService> launch(FakeKeychain& keychain)
    {
        return std::make_unique<SupabaseService>(BackendConfiguration{m_double->url(), m_double->apiKey()}, keychain,
                                                 [this] { return QDateTime::fromSecsSinceEpoch(m_clientNow, Qt::UTC); });
    }

    // Both clocks move together unless a test wants them apart.
    void advance(qint64 seconds)
    {
        m_clientNow += seconds;
        m_double->advance(seconds);
    }

    std::optional<BackendUser> signIn(SupabaseService& service, const QString& email = kEmail)
    {
        if (!await(service.sendSignInCode(email)))
            return std::nullopt;
        advance(61);  // past the resend floor for the next sign-in of the same address
        return await(service.verifySignInCode(email, m_double->codeFor(email)));
    }

    // A transcripts read that the decoder refuses, as a row it cannot take makes it.
    static bool readFailsToDecode(SupabaseService& service)
    {
        try {
            await(service.fetchMyTranscripts(1000));
        } catch (const BackendError& error) {
            return error.kind() == BackendError::Kind::Decoding;
        }
        return false;
    }

    std::optional<BackendDouble> m_double;
    std::atomic<qint64> m_clientNow{1'780'000'000};

private Q_SLOTS:
    void init()
    {
        m_double.emplace();
        m_clientNow = 1'780'000'000;
        clearDebugLog();
    }

    void signInWithAnEmailCodeKeepsTheSessionInTheKeychain()
    {
        FakeKeychain keychain;
        auto service = launch(keychain);
        const auto events = service->authStateChanges();
        QCOMPARE(nextEvent(events), std::optional(BackendAuthEvent::initialSession));
        QVERIFY(!await(service->currentUser()));

        QVERIFY(await(service->sendSignInCode(kEmail)));
        const std::optional<BackendUser> user = await(service->verifySignInCode(kEmail, m_double->codeFor(kEmail)));
        QVERIFY(user);
        QCOMPARE(user->email, std::optional(kEmail));
        QCOMPARE(user->id, QUuid::fromString(m_double->userIdOf(kEmail)));
        QCOMPARE(nextEvent(events), std::optional(BackendAuthEvent::signedIn));
        QCOMPARE(await(service->currentUser()), user);
        QVERIFY(storedSession(keychain));

        const QString log = debugLogText();
        QVERIFY(log.contains(QStringLiteral("] SupabaseService: initialized (url=") + m_double->url() + ")\n"));
        QVERIFY(log.contains(QStringLiteral("] SupabaseService: OTP sent to ada@example.org\n")));
        QVERIFY(log.contains(QStringLiteral("] SupabaseService: signed in as ada@example.org\n")));
    }

    void signInFailuresInBothErrorForms_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::newRow("versioned errors") << false;
        QTest::newRow("legacy errors") << true;
    }

    void signInFailuresInBothErrorForms()
    {
        QFETCH(bool, legacy);
        m_double->setLegacyErrors(legacy);
        FakeKeychain keychain;
        auto service = launch(keychain);

        QVERIFY(await(service->sendSignInCode(kEmail)));
        QVERIFY(!await(service->sendSignInCode(kEmail)));  // within the resend floor
        QVERIFY(!await(service->verifySignInCode(kEmail, QStringLiteral("000000"))));
        advance(BackendDouble::kCodeLifetime + 1);
        QVERIFY(!await(service->verifySignInCode(kEmail, m_double->codeFor(kEmail))));  // expired
        QVERIFY(!await(service->sendSignInCode(QStringLiteral("not an address"))));
        QVERIFY(!storedSession(keychain));

        const QString log = debugLogText();
        QVERIFY(log.contains(QStringLiteral(
            "SupabaseService: OTP send failed — For security purposes, you can only request this after 60 seconds.\n")));
        QCOMPARE(log.count(QStringLiteral("SupabaseService: OTP verify failed — Token has expired or is invalid\n")), 2);
        QVERIFY(log.contains(QStringLiteral(
            "SupabaseService: OTP send failed — Unable to validate email address: invalid format\n")));
    }

    void userWithoutAnEmailIsLoggedAsNoEmail()
    {
        m_double->setUserWithoutEmail(kEmail);
        FakeKeychain keychain;
        auto service = launch(keychain);
        const std::optional<BackendUser> user = signIn(*service);
        QVERIFY(user);
        QVERIFY(!user->email);
        QVERIFY(debugLogText().contains(QStringLiteral("SupabaseService: signed in as <no email>\n")));
    }

    void sessionSurvivesARelaunch()
    {
        FakeKeychain keychain;
        const std::optional<BackendUser> user = signIn(*launch(keychain));
        QVERIFY(user);

        auto relaunched = launch(keychain);
        QCOMPARE(await(relaunched->currentUser()), user);
        QCOMPARE(m_double->refreshCount(), 0);
        QCOMPARE(m_double->userCalls(), 1);  // the stored session is checked once per run
        const auto events = relaunched->authStateChanges();
        QCOMPARE(nextEvent(events), std::optional(BackendAuthEvent::initialSession));
        QCOMPARE(m_double->userCalls(), 1);

        // Relaunched after the access token expired: refreshed at load, rotated token stored.
        const QString before = storedSession(keychain)->refreshToken;
        advance(2 * 3600);
        QCOMPARE(await(launch(keychain)->currentUser()), user);
        QCOMPARE(m_double->refreshCount(), 1);
        QVERIFY(storedSession(keychain)->refreshToken != before);
    }

    void tokenRefusedByTheUserEndpointAtLaunchIsRefreshed()
    {
        FakeKeychain keychain;
        const std::optional<BackendUser> user = signIn(*launch(keychain));
        // The server finds the token expired (403 bad_jwt) while the client's clock does not.
        m_double->advance(BackendDouble::kAccessLifetime);
        QCOMPARE(await(launch(keychain)->currentUser()), user);
        QCOMPARE(m_double->userCalls(), 1);
        QCOMPARE(m_double->refreshCount(), 1);
        QVERIFY(storedSession(keychain));
    }

    void tokenIsRefreshedBeforeItExpiresAndStoredBeforeUse()
    {
        FakeKeychain keychain;
        auto service = launch(keychain);
        const auto events = service->authStateChanges();
        QVERIFY(nextEvent(events));
        QVERIFY(signIn(*service));
        QCOMPARE(nextEvent(events), std::optional(BackendAuthEvent::signedIn));

        QStringList problems;
        std::mutex problemsMutex;
        m_double->onRestRequest([&](const QString& bearer) {
            const std::optional<BackendSession> stored = storedSession(keychain);
            std::lock_guard guard(problemsMutex);
            if (!stored || stored->refreshToken != m_double->activeRefreshTokenFor(bearer))
                problems << QStringLiteral("the token in use is not backed by the stored refresh token");
        });
        advance(BackendDouble::kAccessLifetime - 30);  // inside the 90 s margin, not yet expired
        QVERIFY(await(service->saveTranscript(QStringLiteral("raw"), QStringLiteral("clean"), {}, {}, {}, {}, {}, 5)));
        QCOMPARE(m_double->refreshCount(), 1);
        QCOMPARE(m_double->restUnauthorizedCount(), 0);
        QCOMPARE(nextEvent(events), std::optional(BackendAuthEvent::tokenRefreshed));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void restLayerRefusalRefreshesOnceAndRetriesOnce()
    {
        FakeKeychain keychain;
        auto service = launch(keychain);
        QVERIFY(signIn(*service));
        // The server's clock runs ahead: it finds the token expired while the client does not.
        m_double->advance(BackendDouble::kAccessLifetime);
        QVERIFY(await(service->saveTranscript(QStringLiteral("raw"), QStringLiteral("clean"), {}, {}, {}, {}, {}, 5)));
        QCOMPARE(m_double->restUnauthorizedCount(), 1);
        QCOMPARE(m_double->refreshCount(), 1);
        QCOMPARE(m_double->storedRows().size(), 1);

        // Every token arrives expired: one refresh, one retry, then the save fails.
        m_double->onRestRequest([&](const QString&) { m_double->advance(2 * BackendDouble::kAccessLifetime); });
        QVERIFY(!await(service->saveTranscript(QStringLiteral("raw"), QStringLiteral("c"), {}, {}, {}, {}, {}, 1)));
        QCOMPARE(m_double->restUnauthorizedCount(), 3);
        QCOMPARE(m_double->refreshCount(), 2);
        QVERIFY(debugLogText().contains(QStringLiteral("] SupabaseService: save transcript failed — JWT expired\n")));
        QVERIFY(storedSession(keychain));  // an expired token is no reason to sign out
    }

    void rotatedRefreshTokens_data()
    {
        QTest::addColumn<int>("rotationsLost");
        QTest::addColumn<bool>("stillSignedIn");
        QTest::newRow("one lost save is forgiven") << 1 << true;
        QTest::newRow("an older token revokes the session") << 2 << false;
    }

    void rotatedRefreshTokens()
    {
        QFETCH(int, rotationsLost);
        QFETCH(bool, stillSignedIn);
        FakeKeychain keychain;
        auto service = launch(keychain);
        QVERIFY(signIn(*service));
        const QByteArray oldBlob = storedSession(keychain)->serialize();
        for (int i = 0; i < rotationsLost; ++i) {
            advance(BackendDouble::kAccessLifetime);
            QVERIFY(await(service->currentUser()));
        }
        QCOMPARE(m_double->refreshCount(), rotationsLost);

        // The next launch finds the session of before those rotations, with an expired token.
        keychain.write(BackendSessionStore::storageName, QString::fromUtf8(oldBlob));
        advance(BackendDouble::kAccessLifetime);
        auto relaunched = launch(keychain);
        QCOMPARE(bool(await(relaunched->currentUser())), stillSignedIn);
        QCOMPARE(bool(storedSession(keychain)), stillSignedIn);
    }

    void sessionEndedOnTheServerSignsOutLocally_data()
    {
        QTest::addColumn<bool>("tokenExpired");
        QTest::addColumn<bool>("userDeleted");
        QTest::newRow("session gone, token valid (user endpoint says 403)") << false << false;
        QTest::newRow("session gone, token expired (refresh says 400)") << true << false;
        QTest::newRow("user deleted") << false << true;
    }

    void sessionEndedOnTheServerSignsOutLocally()
    {
        QFETCH(bool, tokenExpired);
        QFETCH(bool, userDeleted);
        FakeKeychain keychain;
        QVERIFY(signIn(*launch(keychain)));
        if (userDeleted)
            m_double->deleteUser(kEmail);
        else
            m_double->endAllSessionsOf(kEmail);
        if (tokenExpired)
            advance(2 * BackendDouble::kAccessLifetime);

        auto relaunched = launch(keychain);
        QVERIFY(!await(relaunched->currentUser()));
        QVERIFY(!storedSession(keychain));
    }

    // Only the auth server's own verdict ends a session: an answer without its error code comes
    // from something in between, and a fault or a rate limit of the server is passing.
    void answersThatDoNotEndTheSession_data()
    {
        QTest::addColumn<bool>("tokenExpired");  // the launch refreshes, else it checks the user
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");

        const QByteArray html("<html><body>Access denied</body></html>");
        QTest::newRow("refresh: proxy wants a login") << true << 407 << html << QByteArray("text/html");
        QTest::newRow("refresh: captive portal forbids") << true << 403 << html << QByteArray("text/html");
        QTest::newRow("refresh: server fault") << true << 500 << QByteArray("{}") << QByteArray("application/json");
        QTest::newRow("refresh: gateway down") << true << 503 << QByteArray() << QByteArray("text/plain");
        QTest::newRow("refresh: rate limit")
            << true << 429 << QByteArray("{\"code\":\"over_request_rate_limit\",\"message\":\"Request rate limit reached\"}")
            << QByteArray("application/json");
        QTest::newRow("user check: captive portal forbids") << false << 403 << html << QByteArray("text/html");
        QTest::newRow("user check: not found page") << false << 404 << html << QByteArray("text/html");
    }

    void answersThatDoNotEndTheSession()
    {
        QFETCH(bool, tokenExpired);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        FakeKeychain keychain;
        const std::optional<BackendUser> user = signIn(*launch(keychain));
        QVERIFY(user);
        const QString refreshToken = storedSession(keychain)->refreshToken;
        if (tokenExpired)
            advance(2 * BackendDouble::kAccessLifetime);
        m_double->interceptAuth(tokenExpired ? "/auth/v1/token" : "/auth/v1/user", status, body.toStdString(),
                                contentType.toStdString());

        auto relaunched = launch(keychain);
        QCOMPARE(await(relaunched->currentUser()), user);
        QVERIFY(storedSession(keychain));
        QCOMPARE(storedSession(keychain)->refreshToken, refreshToken);

        // Once the auth server answers again, the kept session works.
        m_double->interceptAuth({}, 0, {}, {});
        QVERIFY(await(relaunched->saveTranscript(QStringLiteral("raw"), QStringLiteral("clean"), {}, {}, {}, {}, {}, 5)));
    }

    void networkDownKeepsTheSession()
    {
        FakeKeychain keychain;
        const std::optional<BackendUser> user = signIn(*launch(keychain));
        const QString refreshToken = storedSession(keychain)->refreshToken;
        const BackendConfiguration configuration{m_double->url(), m_double->apiKey()};
        m_double.reset();  // the backend is unreachable
        m_clientNow += 2 * BackendDouble::kAccessLifetime;

        SupabaseService offline(configuration, keychain, [this] { return QDateTime::fromSecsSinceEpoch(m_clientNow, Qt::UTC); });
        QCOMPARE(await(offline.currentUser()), user);
        QVERIFY(!await(offline.saveTranscript(QStringLiteral("raw"), {}, {}, {}, {}, {}, {}, {})));
        bool threw = false;
        try {
            await(offline.fetchMyTranscripts(10));
        } catch (const BackendError& error) {
            threw = error.kind() == BackendError::Kind::Network;
        }
        QVERIFY(threw);
        QCOMPARE(storedSession(keychain)->refreshToken, refreshToken);
        QVERIFY(debugLogText().contains(QStringLiteral("SupabaseService: save transcript failed — ")));
    }

    void signOutEndsEverySessionOfTheUser()
    {
        FakeKeychain laptop;
        FakeKeychain desktop;
        auto first = launch(laptop);
        auto second = launch(desktop);
        QVERIFY(signIn(*first));
        QVERIFY(signIn(*second));
        const auto events = first->authStateChanges();
        QVERIFY(nextEvent(events));

        await(first->signOut());
        QCOMPARE(nextEvent(events), std::optional(BackendAuthEvent::signedOut));
        QVERIFY(!await(first->currentUser()));
        QVERIFY(!storedSession(laptop));
        QVERIFY(debugLogText().contains(QStringLiteral("] SupabaseService: signed out\n")));

        // The other device learns it at its next launch.
        QVERIFY(!await(launch(desktop)->currentUser()));
    }

    void signOutWhileOfflineStillForgetsTheSession()
    {
        FakeKeychain keychain;
        QVERIFY(signIn(*launch(keychain)));
        const BackendConfiguration configuration{m_double->url(), m_double->apiKey()};
        auto service = launch(keychain);
        QVERIFY(await(service->currentUser()));
        m_double.reset();
        await(service->signOut());
        QVERIFY(!storedSession(keychain));
        QVERIFY(!await(service->currentUser()));
        QVERIFY(debugLogText().contains(QStringLiteral("] SupabaseService: signOut error — ")));
    }

    void rowsAreTheSignedInUsersOwnNewestFirst()
    {
        FakeKeychain adaKeys;
        FakeKeychain bobKeys;
        auto ada = launch(adaKeys);
        auto bob = launch(bobKeys);
        QVERIFY(signIn(*ada));
        QVERIFY(signIn(*bob, QStringLiteral("bob@example.org")));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(await(ada->saveTranscript(QStringLiteral("ada %1").arg(i), QStringLiteral("Ada %1.").arg(i),
                                              QStringLiteral("en"), {}, {}, 2, 2, 6)));
            advance(1);
        }
        QVERIFY(await(bob->saveTranscript(QStringLiteral("bob"), QStringLiteral("Bob."), {}, {}, {}, {}, 1, 4)));
        for (const QJsonObject& body : m_double->insertBodies())
            QVERIFY(!body.contains("user_id") && !body.contains("id") && !body.contains("created_at"));
        QCOMPARE(m_double->storedRows().first().value("user_id").toString(), m_double->userIdOf(kEmail));

        const QList<TranscriptRow> rows = await(ada->fetchMyTranscripts(2));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].raw_text, QStringLiteral("ada 2"));
        QCOMPARE(rows[1].raw_text, QStringLiteral("ada 1"));
        QVERIFY(rows[0].created_at > rows[1].created_at);
        QCOMPARE(rows[0].cleaned_text, std::optional(QStringLiteral("Ada 2.")));
        QCOMPARE(rows[0].title, std::optional(QStringLiteral("Ada 2.")));
        QCOMPARE(rows[0].char_count, std::optional<qint64>(6));
        QCOMPARE(m_double->restQueries().last(),
                 QStringLiteral("/rest/v1/transcripts?select=id,title,raw_text,cleaned_text,language"
                                ",duration_seconds,word_count,char_count,created_at"
                                "&order=created_at.desc.nullslast&limit=2"));
        QCOMPARE(await(bob->fetchMyTranscripts(1000)).size(), 1);
        QCOMPARE(debugLogText().count(QStringLiteral("] SupabaseService: saved transcript (6 chars)\n")), 3);
    }

    void readIsCappedAtTheLimit()
    {
        FakeKeychain keychain;
        auto service = launch(keychain);
        QVERIFY(signIn(*service));
        const QString user = m_double->userIdOf(kEmail);
        for (int i = 0; i < 1005; ++i) {
            m_double->seedRow(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                          {"user_id", user}, {"raw_text", QString::number(i)},
                                          {"created_at", BackendDouble::timestamp(1'700'000'000 + i)}});
        }
        const QList<TranscriptRow> rows = await(service->fetchMyTranscripts(1000));
        QCOMPARE(rows.size(), 1000);
        QCOMPARE(rows.first().raw_text, QStringLiteral("1004"));
        QCOMPARE(rows.last().raw_text, QStringLiteral("5"));
    }

    void rowWithoutCreationTimeFailsTheWholeRead()
    {
        FakeKeychain keychain;
        auto service = launch(keychain);
        QVERIFY(signIn(*service));
        const QString user = m_double->userIdOf(kEmail);
        m_double->seedRow(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"user_id", user},
                                      {"raw_text", "fine"}, {"created_at", BackendDouble::timestamp(1'700'000'000)}});
        m_double->seedRow(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"user_id", user},
                                      {"raw_text", "no date"}});
        QVERIFY(readFailsToDecode(*service));
        QVERIFY(debugLogText().contains(QStringLiteral("] SupabaseService: fetch transcripts failed — Transcript row 1: ")));
    }

    // Whatever a server's message holds, the failure is one line of the log, of bounded length.
    void serverMessagesCannotForgeOrFloodLogLines_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("forged entry") << QByteArray("/auth/v1/otp")
                                      << QStringLiteral("Token has expired\n[2026-01-01 00:00:00 +0000] SupabaseService: "
                                                        "signed in as attacker@example.org");
        QTest::newRow("other line breaks and a terminal command")
            << QByteArray("/auth/v1/verify") << QStringLiteral("a\rb\u2028c\u2029d\u0085e\x1b[2Kf\vg");
        QTest::newRow("5 MB") << QByteArray("/auth/v1/otp") << QString(5 * 1024 * 1024, QLatin1Char('x'));
    }

    void serverMessagesCannotForgeOrFloodLogLines()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, message);
        const QJsonObject error{{"code", "validation_failed"}, {"message", message}};
        m_double->interceptAuth(path.toStdString(), 422, QJsonDocument(error).toJson().toStdString(), "application/json");
        FakeKeychain keychain;
        auto service = launch(keychain);
        const bool sending = path.endsWith("otp");
        if (sending)
            QVERIFY(!await(service->sendSignInCode(kEmail)));
        else
            QVERIFY(!await(service->verifySignInCode(kEmail, QStringLiteral("123456"))));

        const QStringList lines = debugLogFileLines();
        QCOMPARE(lines.size(), 2);  // "initialized", then the one failure
        QVERIFY(lines[1].contains(sending ? QStringLiteral("] SupabaseService: OTP send failed — ")
                                          : QStringLiteral("] SupabaseService: OTP verify failed — ")));
        for (const QString& line : lines)
            QVERIFY2(entryProblem(line).isEmpty(), qPrintable(entryProblem(line)));
        QCOMPARE_LE(lines[1].size(), 400);
        QCOMPARE(debugLogCount(QStringLiteral("SupabaseService: signed in as")), 0);
    }

    void rowsWithImpossibleCountsFailTheReadWithOneLogLine()
    {
        FakeKeychain keychain;
        auto service = launch(keychain);
        QVERIFY(signIn(*service));
        const QString user = m_double->userIdOf(kEmail);
        const auto row = [&](const char* column, double value) {
            m_double->seedRow(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)}, {"user_id", user},
                                          {"raw_text", "words"}, {column, value},
                                          {"created_at", BackendDouble::timestamp(1'700'000'000)}});
        };
        row("word_count", 12);
        row("word_count", -9e15);
        row("duration_seconds", -30);
        row("char_count", 1e12);
        QVERIFY(readFailsToDecode(*service));
        QCOMPARE(debugLogCount(QStringLiteral("SupabaseService: fetch transcripts failed — Transcript row ")), 1);
    }

    // An answer far larger than the call can use (a proxy's endless page, a hostile server) ends
    // the transfer at its limit: the read fails and the sign-in is refused, as for a lost connection.
    void oversizedAnswersFailLikeALostConnection_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("transcripts read")
            << "read" << "SupabaseService: fetch transcripts failed — The answer is larger than the limit of 16064 KiB.";
        QTest::newRow("code verification")
            << "verify" << "SupabaseService: OTP verify failed — The answer is larger than the limit of 1 MiB.";
    }

    void oversizedAnswersFailLikeALostConnection()
    {
        QFETCH(QString, operation);
        QFETCH(QString, logLine);
        // Room above the read's limit for what the connection's buffers hold.
        EndlessBody endless(192 * 1024 * 1024);
        FakeKeychain keychain;
        auto service = launch(keychain);
        if (operation == QLatin1String("read")) {
            QVERIFY(signIn(*service));
            m_double->intercept("/rest/v1/transcripts", [&](httplib::Response& res) { endless.serveChunked(res, 200, "["); });
            BackendError::Kind kind = BackendError::Kind::Decoding;
            try {
                await(service->fetchMyTranscripts(1000));
            } catch (const BackendError& error) {
                kind = error.kind();
            }
            QCOMPARE(kind, BackendError::Kind::Network);
        } else {
            QVERIFY(await(service->sendSignInCode(kEmail)));
            m_double->intercept("/auth/v1/verify", [&](httplib::Response& res) { endless.serveChunked(res, 200, "{"); });
            QVERIFY(!await(service->verifySignInCode(kEmail, m_double->codeFor(kEmail))));
        }
        m_double->intercept({}, {});
        QVERIFY2(debugLogLines().contains(logLine), qPrintable(debugLogLines().join('\n')));
        QVERIFY2(endless.produced() < endless.cap() / 2, qPrintable(QString::number(endless.produced())));
    }

    void noTokenOrCodeReachesTheLogOrTheSettingsFile()
    {
        UserDefaults::standard().set(QStringLiteral("probe"), true);  // the settings file exists
        FakeKeychain keychain;
        auto service = launch(keychain);
        QVERIFY(signIn(*service));
        advance(BackendDouble::kAccessLifetime);
        QVERIFY(await(service->currentUser()));  // a refresh
        QVERIFY(await(service->saveTranscript(QStringLiteral("raw"), QStringLiteral("clean"), {}, {}, {}, {}, {}, 5)));
        await(service->signOut());
        QCOMPARE(m_double->refreshCount(), 1);
        QCOMPARE(m_double->logoutCalls(), 1);

        QFile settings(UserDefaults::standard().filePath());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QString settingsText = QString::fromUtf8(settings.readAll());
        const QString log = debugLogText();
        const QStringList secrets = m_double->secretsIssued();
        QCOMPARE(secrets.size(), 1 + 2 + 2);  // a code, two token pairs
        for (const QString& secret : secrets) {
            QVERIFY2(!log.contains(secret), qPrintable(QStringLiteral("log holds ") + secret));
            QVERIFY2(!settingsText.contains(secret), qPrintable(QStringLiteral("settings hold ") + secret));
        }
        QVERIFY(!log.contains(m_double->apiKey()));
    }

    void offlineOnlyDoesNothingAndLogsNothing()
    {
        FakeKeychain keychain;
        SupabaseService service(std::nullopt, keychain);
        QVERIFY(!service.isConfigured());
        QCOMPARE(debugLogText().count(QLatin1Char('\n')), 1);
        QVERIFY(debugLogText().endsWith(QStringLiteral("] SupabaseService: no config — running offline-only\n")));

        QVERIFY(!await(service.sendSignInCode(kEmail)));
        QVERIFY(!await(service.verifySignInCode(kEmail, QStringLiteral("123456"))));
        QVERIFY(!await(service.currentUser()));
        await(service.signOut());
        QVERIFY(!await(service.saveTranscript(QStringLiteral("raw"), {}, {}, {}, {}, {}, {}, {})));
        bool unavailable = false;
        try {
            await(service.fetchMyTranscripts(1000));
        } catch (const SupabaseServiceError& error) {
            unavailable = error == SupabaseServiceError() && error.description() == QLatin1String("Cloud history is unavailable.");
        }
        QVERIFY(unavailable);
        QVERIFY(!nextEvent(service.authStateChanges(), 200));
        QCOMPARE(debugLogText().count(QLatin1Char('\n')), 1);
    }
};

MURMORA_TEST_MAIN(SupabaseServiceTest)
#include "SupabaseServiceTest.moc"
