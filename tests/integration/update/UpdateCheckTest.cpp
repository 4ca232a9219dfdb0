#include "log/LogFile.h"
#include "platform/UserDefaults.h"
#include "services/update/UpdateAlertPresenter.h"
#include "services/update/UpdateService.h"

#include "DebugLogLines.h"
#include "EndlessBody.h"
#include "LocalHttpServer.h"
#include "TestEnvironment.h"

#include <QFile>

#include <atomic>
#include <mutex>

namespace {

const std::string kManifest =
    "{\"version\":\"9.1.0\",\"downloadURL\":\"https://murmora.example/download\",\"releaseNotes\":\"Faster.\"}";

class RecordingPresenter final : public UpdateAlertPresenter
{
public:
    Choice runUpdateAlert(const QString& message, const QString& informativeText) override
    {
        shownMessage = message;
        shownText = informativeText;
        return choice;
    }
    void openInBrowser(const QUrl& url) override { opened << url; }

    Choice choice = Choice::Later;
    QString shownMessage;
    QString shownText;
    QList<QUrl> opened;
};

}  // namespace

class UpdateCheckTest : public QObject
{
    Q_OBJECT

private:
    // Routes: status and body per path; every request's path and query are recorded.
    void serve(int apiStatus, std::string apiBody, int fileStatus, std::string fileBody)
    {
        m_server.emplace();
        const auto route = [this](int status, std::string body) {
            return [this, status, body](const httplib::Request& request, httplib::Response& response) {
                {
                    std::lock_guard guard(m_mutex);
                    m_requests << QString::fromStdString(request.path);
                    m_queries << QString::fromStdString(request.get_param_value("os"));
                }
                response.status = status;
                response.set_content(body, "application/json");
            };
        };
        m_server->server().Get("/api/update/check", route(apiStatus, std::move(apiBody)));
        m_server->server().Get("/releases/latest.json", route(fileStatus, std::move(fileBody)));
        m_server->start();
        UserDefaults::standard().set(UpdateService::siteSetting, m_server->baseUrl());
    }

    void check(UpdateService& service, bool force)
    {
        QFuture<void> done = service.checkForUpdates(force);
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 20000));
    }

    QStringList requests()
    {
        std::lock_guard guard(m_mutex);
        return m_requests;
    }

    QDateTime m_now = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    UpdateService::Clock clock()
    {
        return [this] { return m_now; };
    }

    std::optional<LocalHttpServer> m_server;
    std::mutex m_mutex;
    QStringList m_requests;
    QStringList m_queries;

private Q_SLOTS:
    void init()
    {
        m_server.reset();
        m_requests.clear();
        m_queries.clear();
        UserDefaults::standard().remove(UpdateService::lastCheckDateKey);
        UserDefaults::standard().remove(UpdateService::skippedVersionKey);
        clearDebugLog();
    }

    void staticFileAnswersWhenTheDynamicEndpointSays404()
    {
        serve(404, "not found", 200, kManifest);
        UpdateService service(clock());
        check(service, false);
        QCOMPARE(requests(), (QStringList{"/api/update/check", "/releases/latest.json"}));
        QCOMPARE(m_queries.first(), QSysInfo::prettyProductName());
        QVERIFY(service.updateAvailable());
        QCOMPARE(service.latestVersion(), QStringLiteral("9.1.0"));
        QCOMPARE(service.releaseNotes(), QStringLiteral("Faster."));
        QCOMPARE(service.downloadURL(), QStringLiteral("https://murmora.example/download"));
        const QString log = debugLogText();
        QVERIFY(!log.contains(QStringLiteral("Update fetch failed")));
        QVERIFY(log.contains(QStringLiteral("] Update available: v9.1.0 (current: v") + UpdateService::currentVersion() + ")\n"));
    }

    // A manifest is a few hundred bytes: an endless answer is cut at its limit, logged as a failed
    // fetch, and the static file is asked next.
    void oversizedManifestFallsBackToTheStaticFile()
    {
        EndlessBody endless;
        LocalHttpServer server;
        server.server().Get("/api/update/check", [&](const httplib::Request&, httplib::Response& res) {
            endless.serveChunked(res, 200, "{\"version\":\"9.1.0\",\"downloadURL\":\"https://murmora.example/d\",\"releaseNotes\":\"");
        });
        server.server().Get("/releases/latest.json", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kManifest, "application/json");
        });
        server.start();
        UserDefaults::standard().set(UpdateService::siteSetting, server.baseUrl());
        UpdateService service(clock());
        check(service, true);
        QVERIFY(service.updateAvailable());
        QCOMPARE(service.releaseNotes(), QStringLiteral("Faster."));
        QCOMPARE(debugLogCount(QStringLiteral("Update fetch failed (")), 1);
        QVERIFY2(debugLogText().contains(QStringLiteral("): The answer is larger than the limit of 1 MiB.\n")),
                 qPrintable(debugLogText()));
        QVERIFY2(endless.produced() < endless.cap() / 2, qPrintable(QString::number(endless.produced())));
    }

    void manifestLackingAMemberFallsBackWithOneLogLine()
    {
        serve(200, "{\"version\":\"9.1.0\",\"downloadURL\":\"https://murmora.example/d\"}", 200, kManifest);
        UpdateService service(clock());
        check(service, false);
        QCOMPARE(requests().size(), 2);
        QVERIFY(service.updateAvailable());
        const QString log = debugLogText();
        QCOMPARE(log.count(QStringLiteral("Update fetch failed (")), 1);
        QVERIFY(log.contains(QStringLiteral("Update fetch failed (") + service.apiURL() + "?v="
                             + UpdateService::currentVersion() + "&os="));
        QVERIFY(log.contains(QStringLiteral("): The manifest lacks the member \"releaseNotes\".\n")));
    }

    void noManifestIsLoggedAndStillCountsAsACheck()
    {
        serve(500, "", 503, "");
        UpdateService service(clock());
        check(service, false);
        QVERIFY(!service.updateAvailable());
        QVERIFY(debugLogText().contains(QStringLiteral("Update check: no manifest fetched (offline or error)\n")));
        QCOMPARE(UserDefaults::standard().dateValue(UpdateService::lastCheckDateKey), std::optional<QDateTime>(m_now));
    }

    void unreachableSiteLogsTheTransportFailure()
    {
        serve(200, kManifest, 200, kManifest);
        const QString base = m_server->baseUrl();
        m_server.reset();  // nothing listens there any more
        UserDefaults::standard().set(UpdateService::siteSetting, base);
        UpdateService service(clock());
        check(service, true);
        const QString log = debugLogText();
        QCOMPARE(log.count(QStringLiteral("Update fetch failed (")), 2);
        QVERIFY(log.contains(QStringLiteral("Update check: no manifest fetched (offline or error)")));
    }

    void automaticChecksAreThrottledForSixHours()
    {
        serve(200, kManifest, 200, kManifest);
        UpdateService service(clock());
        const QDateTime first = m_now;
        check(service, false);
        QCOMPARE(requests().size(), 1);

        m_now = first.addSecs(21600 - 1);
        check(service, false);
        QCOMPARE(requests().size(), 1);
        QCOMPARE(UserDefaults::standard().dateValue(UpdateService::lastCheckDateKey), std::optional<QDateTime>(first));

        check(service, true);  // a check on request ignores the throttle
        QCOMPARE(requests().size(), 2);

        m_now = m_now.addSecs(21600);
        check(service, false);
        QCOMPARE(requests().size(), 3);
    }

    void storedDateInTheFutureSuppressesAutomaticChecks()
    {
        serve(200, kManifest, 200, kManifest);
        UserDefaults::standard().set(UpdateService::lastCheckDateKey, m_now.addDays(2));
        UpdateService service(clock());
        check(service, false);
        QVERIFY(requests().isEmpty());
        // A value that is not a date does not throttle.
        UserDefaults::standard().set(UpdateService::lastCheckDateKey, QStringLiteral("yesterday"));
        check(service, false);
        QCOMPARE(requests().size(), 1);
    }

    void skippedVersionIsSkippedOnlyByAutomaticChecks()
    {
        serve(200, kManifest, 200, kManifest);
        UserDefaults::standard().set(UpdateService::skippedVersionKey, QStringLiteral("9.1.0"));
        UpdateService service(clock());
        check(service, false);
        QVERIFY(!service.updateAvailable());
        QVERIFY(debugLogText().contains(QStringLiteral("Update check: v9.1.0 available but skipped by user\n")));

        check(service, true);
        QVERIFY(service.updateAvailable());
        QCOMPARE(service.latestVersion(), QStringLiteral("9.1.0"));
        QVERIFY(debugLogText().contains(QStringLiteral("Update available: v9.1.0")));
    }

    void upToDateKeepsEarlierResult()
    {
        serve(200, kManifest, 200, kManifest);
        UpdateService service(clock());
        check(service, true);
        QVERIFY(service.updateAvailable());

        const std::string same = "{\"version\":\"" + UpdateService::currentVersion().toStdString()
                                 + "\",\"downloadURL\":\"https://x/\",\"releaseNotes\":\"\"}";
        serve(200, same, 200, same);
        check(service, true);
        QVERIFY(debugLogText().contains(QStringLiteral("Update check: up to date (v") + UpdateService::currentVersion() + ")\n"));
        QVERIFY(service.updateAvailable());
        QCOMPARE(service.latestVersion(), QStringLiteral("9.1.0"));
    }

    void alertButtons_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("downloadURL");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("stillAvailable");

        using C = UpdateAlertPresenter::Choice;
        QTest::newRow("download https") << int(C::DownloadUpdate) << "https://murmora.example/d" << true << true;
        QTest::newRow("download http") << int(C::DownloadUpdate) << "http://murmora.example/d" << true << true;
        QTest::newRow("download file scheme refused") << int(C::DownloadUpdate) << "file:///etc/passwd" << false << true;
        QTest::newRow("download script scheme refused") << int(C::DownloadUpdate) << "javascript:alert(1)" << false << true;
        QTest::newRow("download invalid address") << int(C::DownloadUpdate) << "http://[::1" << false << true;
        QTest::newRow("later") << int(C::Later) << "https://murmora.example/d" << false << true;
        QTest::newRow("skip") << int(C::SkipThisVersion) << "https://murmora.example/d" << false << false;
    }

    void alertButtons()
    {
        QFETCH(int, choice);
        QFETCH(QString, downloadURL);
        QFETCH(bool, opened);
        QFETCH(bool, stillAvailable);

        const std::string manifest = "{\"version\":\"9.1.0\",\"downloadURL\":\"" + downloadURL.toStdString()
                                     + "\",\"releaseNotes\":\"Faster.\"}";
        serve(200, manifest, 404, "");
        UpdateService service(clock());
        RecordingPresenter presenter;
        presenter.choice = UpdateAlertPresenter::Choice(choice);
        service.setAlertPresenter(&presenter);
        service.showUpdateAlert();
        QVERIFY(presenter.shownMessage.isEmpty());  // nothing to show yet

        check(service, true);
        service.showUpdateAlert();
        QCOMPARE(presenter.shownMessage, QStringLiteral("Murmora v9.1.0 Available"));
        QCOMPARE(presenter.shownText,
                 QStringLiteral("Faster.\n\nYou're currently on v") + UpdateService::currentVersion() + ".");
        QCOMPARE(presenter.opened.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(presenter.opened.first(), QUrl(downloadURL));
        QCOMPARE(service.updateAvailable(), stillAvailable);

        const QString log = debugLogText();
        const bool refusedScheme = !opened && choice == int(UpdateAlertPresenter::Choice::DownloadUpdate)
                                   && QUrl(downloadURL, QUrl::StrictMode).isValid();
        QCOMPARE(log.contains(QStringLiteral("refused to open a download address")), refusedScheme);
        if (!stillAvailable) {
            QCOMPARE(UserDefaults::standard().stringValue(UpdateService::skippedVersionKey),
                     std::optional<QString>(QStringLiteral("9.1.0")));
            QVERIFY(log.contains(QStringLiteral("] User skipped v9.1.0\n")));
        }
    }
};

MURMORA_TEST_MAIN(UpdateCheckTest)
#include "UpdateCheckTest.moc"
