#include "AppStateFixture.h"
#include "BackendDouble.h"
#include "DebugLogLines.h"
#include "FakeGlobalHotkeys.h"
#include "FakeKeychain.h"
#include "FakeModifierKeyMonitor.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeStartupWaits.h"
#include "TestEnvironment.h"

#include "models/AppState.h"
#include "services/backend/SupabaseService.h"
#include "services/desktop/HotkeyService.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <thread>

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

    // A model that goes while its subscription is still on its way, here held up behind another
    // subscriber that takes the sign-in event slowly (the service delivers events in order): the
    // first event that reaches the model's stream afterwards must find no continuation of the
    // model left to run.
    void aModelGoneBeforeItsFirstEventIsLeftAlone()
    {
        auto service = launchService();
        const std::shared_ptr<BackendAuthEventStream> other = service->authStateChanges();
        const QFuture<BackendAuthEvent> initial = other->next();
        QVERIFY(QTest::qWaitFor([&] { return initial.isFinished(); }, 10000));
        QSemaphore taking;
        QSemaphore taken;
        const QFuture<void> slowly = other->next().then([&](BackendAuthEvent) {
            taking.release();
            taken.acquire();
        });
        std::thread signer([&] { signIn(*service); });
        const auto joinSigner = qScopeGuard([&] {
            taken.release();
            signer.join();
        });
        QVERIFY(taking.tryAcquire(1, 10000));

        {
            AppStateFixture f;
            AppState model(MODEL_ARGS(f));
            observe(model, *service);
        }
        taken.release();
        // The model's subscription delivers its first event now.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::processEvents();
        QVERIFY(slowly.isFinished());
    }

    // A model that goes while it reads the user after a sign-in event (the read waits here for
    // the session's refresh): the read's answer must find no continuation of the model to run.
    void aModelGoneWhileItReadsTheUserIsLeftAlone()
    {
        auto service = launchService();
        QSemaphore refreshing;
        QSemaphore answer;
        {
            AppStateFixture f;
            AppState model(MODEL_ARGS(f));
            observe(model, *service);
            QVERIFY(signIn(*service));  // the model takes the event once its loop runs
            // Held before the session ages: a read already under way may refresh it at once.
            m_server->onAuthRequest([&](const std::string& path) {
                if (path == "/auth/v1/token") {
                    refreshing.release();
                    answer.acquire();
                }
            });
            advance(BackendDouble::kAccessLifetime);
            QVERIFY(QTest::qWaitFor([&] { return refreshing.available() > 0; }, 10000));
        }
        m_server->onAuthRequest({});
        answer.release();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
        QCoreApplication::processEvents();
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

    // A backend that never answers the read of the stored session's user (the request waits out
    // its time-out): setup registers the keys and starts the model load without it, and the user
    // follows once the backend answers.
    void aStalledBackendHoldsUpNeitherTheKeysNorTheModelLoad()
    {
        QVERIFY(signIn(*launchService()));
        QSemaphore answer;
        m_server->onAuthRequest([&answer](const std::string& path) {
            if (path == "/auth/v1/user")
                answer.acquire();
        });

        FakeGlobalHotkeys hotkeys;
        FakeModifierKeyMonitor modifiers;
        FakeNetworkPaths paths;
        paths.onStart = NetworkPathStatus::satisfied;
        FakeStartupWaits waits;
        auto relaunched = launchService();
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        AppState::StartupDependencies dependencies;
        dependencies.hotkeyService = [&] { return std::make_unique<HotkeyService>(hotkeys, modifiers, [] { return 100.0; }); };
        dependencies.networkPathMonitor = paths.factory();
        dependencies.waits = &waits;
        dependencies.backend = relaunched.get();
        model.setStartupDependencies(std::move(dependencies));

        QElapsedTimer sinceSetup;
        sinceSetup.start();
        std::atomic<bool> setupDone = false;
        std::thread startup([&] {
            model.setup();
            setupDone = true;
        });
        const auto answerAndJoin = qScopeGuard([&] {
            m_server->onAuthRequest({});
            answer.release(1000);
            // Setup's last steps run on this thread's event loop.
            if (!QTest::qWaitFor([&] { return setupDone.load(); }, 60000))
                qFatal("setup did not end");
            startup.join();
        });
        QVERIFY(QTest::qWaitFor([] { return debugLogLines().contains(QStringLiteral("Loading model: base")); }, 60000));
        QVERIFY(debugLogLines().contains(QStringLiteral("Services initialized, hotkey registered")));
        // Far below the half minute the read waits; room left for a loaded machine.
        QVERIFY2(sinceSetup.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(sinceSetup.elapsed())));
        QTRY_VERIFY(setupDone.load());
        QCOMPARE(model.currentUser(), std::nullopt);

        answer.release(1000);
        QTRY_COMPARE_WITH_TIMEOUT(emailOf(model.currentUser()), kEmail, 10000);
    }
};

MURMORA_TEST_MAIN(SignInObserverTest)
#include "SignInObserverTest.moc"
