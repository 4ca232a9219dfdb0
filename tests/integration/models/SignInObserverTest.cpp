#include "AppStateFixture.h"
#include "BackendDouble.h"
#include "DebugLogLines.h"
#include "FakeKeychain.h"
#include "TestEnvironment.h"

#include "models/AppState.h"
#include "services/backend/SupabaseService.h"

#include <atomic>
#include <memory>

namespace {

const QString kEmail = QStringLiteral("ada@example.org");

QString changeLine(const QString& event, const QString& user)
{
    return QStringLiteral("AppState: auth state changed (%1) — currentUser=%2").arg(event, user);
}

std::optional<QString> emailOf(const std::optional<BackendUser>& user)
{
    if (!user)
        return std::nullopt;
    return user->email;
}

}  // namespace

// The model's signed-in user against the backend's auth server on 127.0.0.1: read at start-up
// from the stored session, then kept current by the service's sign-in events, whoever causes them.
class SignInObserverTest : public QObject
{
    Q_OBJECT

    std::optional<BackendDouble> m_server;
    std::atomic<qint64> m_clientNow{1'780'000'000};
    std::optional<FakeKeychain> m_sessionStore;

    std::unique_ptr<SupabaseService> launchService()
    {
        return std::make_unique<SupabaseService>(BackendConfiguration{m_server->url(), m_server->apiKey()},
                                                 *m_sessionStore,
                                                 [this] { return QDateTime::fromSecsSinceEpoch(m_clientNow, Qt::UTC); });
    }

    void advance(qint64 seconds)
    {
        m_clientNow += seconds;
        m_server->advance(seconds);
    }

    bool signIn(SupabaseService& service)
    {
        if (!service.sendSignInCode(kEmail).result())
            return false;
        return service.verifySignInCode(kEmail, m_server->codeFor(kEmail)).result().has_value();
    }

    // The model with this backend, its observer started as setup() starts it; returns once the
    // user has been read.
    void observe(AppState& model, SupabaseService& service)
    {
        AppState::StartupDependencies dependencies;
        dependencies.backend = &service;
        model.setStartupDependencies(std::move(dependencies));
        QFuture<void> started = model.startAuthObserver();
        QVERIFY(QTest::qWaitFor([&] { return started.isFinished(); }, 10000));
    }

private Q_SLOTS:
    void init()
    {
        m_server.emplace();
        m_server->setNow(m_clientNow);
        m_sessionStore.emplace();
        clearDebugLog();
    }

    void followsSignInAndSignOutInThisProgram()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        auto service = launchService();
        observe(model, *service);
        QCOMPARE(model.currentUser(), std::nullopt);
        QTRY_VERIFY(debugLogLines().contains(changeLine(QStringLiteral("initialSession"), QStringLiteral("nil"))));

        QVERIFY(signIn(*service));
        QTRY_COMPARE(emailOf(model.currentUser()), kEmail);
        QTRY_VERIFY(debugLogLines().contains(changeLine(QStringLiteral("signedIn"), kEmail)));

        service->signOut().waitForFinished();
        QTRY_COMPARE(model.currentUser(), std::nullopt);
        QTRY_VERIFY(debugLogLines().contains(changeLine(QStringLiteral("signedOut"), QStringLiteral("nil"))));
    }

    // A session kept from an earlier run is the user as soon as the observer has started; when
    // the server has ended it meanwhile, the program starts signed out and forgets it.
    void storedSessionAtLaunch_data()
    {
        QTest::addColumn<bool>("endedOnTheServer");
        QTest::newRow("still valid") << false;
        QTest::newRow("ended on the server") << true;
    }
    void storedSessionAtLaunch()
    {
        QFETCH(bool, endedOnTheServer);
        QVERIFY(signIn(*launchService()));
        if (endedOnTheServer) {
            m_server->endAllSessionsOf(kEmail);
            advance(2 * BackendDouble::kAccessLifetime);
        }

        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        auto relaunched = launchService();
        observe(model, *relaunched);
        QCOMPARE(emailOf(model.currentUser()), endedOnTheServer ? std::nullopt : std::optional<QString>(kEmail));
    }

    // Another device's global sign-out ends this session too: the next backend call that finds
    // it gone signs this program out, and the model follows without being told by anyone else.
    void sessionEndedElsewhereSignsTheModelOut()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        auto service = launchService();
        observe(model, *service);
        QVERIFY(signIn(*service));
        QTRY_COMPARE(emailOf(model.currentUser()), kEmail);

        m_server->endAllSessionsOf(kEmail);
        advance(2 * BackendDouble::kAccessLifetime);
        service->fetchMyTranscripts(10).waitForFinished();
        QTRY_COMPARE(model.currentUser(), std::nullopt);
        QTRY_VERIFY(debugLogLines().contains(changeLine(QStringLiteral("signedOut"), QStringLiteral("nil"))));
    }
};

MURMORA_TEST_MAIN(SignInObserverTest)
#include "SignInObserverTest.moc"
