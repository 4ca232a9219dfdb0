#include "views/settings/AboutTab.h"

#include "platform/UserDefaults.h"
#include "services/update/UpdateAlertPresenter.h"

#include "LocalHttpServer.h"
#include "TabFixture.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

const std::string kNewer =
    "{\"version\":\"9.1.0\",\"downloadURL\":\"https://murmora.example/download\",\"releaseNotes\":\"Faster.\"}";

class CountingPresenter final : public UpdateAlertPresenter
{
public:
    Choice runUpdateAlert(const QString& message, const QString&) override
    {
        messages << message;
        return Choice::Later;
    }
    void openInBrowser(const QUrl&) override {}

    QStringList messages;
};

}  // namespace

// Receives what the tab hands to the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

// An update site on 127.0.0.1 serving the manifest at both of its addresses. While `hold` is set,
// requests wait, so a test can look at the tab during a check.
class UpdateSite
{
public:
    UpdateSite()
    {
        const auto route = [this](const httplib::Request&, httplib::Response& response) {
            ++m_requests;
            for (int i = 0; hold && i < 2000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::lock_guard guard(m_mutex);
            response.status = m_status;
            response.set_content(m_body, "application/json");
        };
        m_server.server().Get("/api/update/check", route);
        m_server.server().Get("/releases/latest.json", route);
        m_server.start();
        UserDefaults::standard().set(UpdateService::siteSetting, m_server.baseUrl());
    }

    void answer(int status, std::string body)
    {
        std::lock_guard guard(m_mutex);
        m_status = status;
        m_body = std::move(body);
    }
    int requests() const { return m_requests; }

    std::atomic<bool> hold = false;

private:
    LocalHttpServer m_server;
    std::mutex m_mutex;
    int m_status = 500;
    std::string m_body;
    std::atomic<int> m_requests = 0;
};

class AboutTabTest : public QObject
{
    Q_OBJECT

private:
    static QPushButton* checkButton(AboutTab& tab) { return tab.findChild<QPushButton*>(); }
    static bool latestShown(AboutTab& tab)
    {
        QLabel* line = childWithText<QLabel>(tab, QStringLiteral("You're on the latest version"));
        return line && line->isVisibleTo(&tab);
    }
    static void waitForCheck(AboutTab& tab)
    {
        QTRY_COMPARE_WITH_TIMEOUT(checkButton(tab)->text(), QStringLiteral("Check for Updates"), 20000);
    }

private Q_SLOTS:
    void init()
    {
        UserDefaults::standard().remove(UpdateService::skippedVersionKey);
        UserDefaults::standard().remove(UpdateService::lastCheckDateKey);
        UserDefaults::standard().remove(AboutTab::makerPageSetting);
        UserDefaults::standard().remove(AboutTab::makerTitleSetting);
    }

    void checkStates_data()
    {
        QTest::addColumn<bool>("updateKnownBefore");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<bool>("latestLine");

        const QString current = "{\"version\":\"" + UpdateService::currentVersion()
                                + "\",\"downloadURL\":\"https://murmora.example/d\",\"releaseNotes\":\"\"}";
        const QString newer = QString::fromStdString(kNewer);
        QTest::newRow("newer version shows the alert") << false << 200 << newer << "" << true << false;
        QTest::newRow("same version is the latest") << false << 200 << current << "" << false << true;
        QTest::newRow("failed fetch reads as the latest") << false << 500 << "" << "" << false << true;
        QTest::newRow("skipped version is offered again") << false << 200 << newer << "9.1.0" << true << false;
        QTest::newRow("known update survives a failed fetch") << true << 503 << "" << "" << true << false;
    }

    void checkStates()
    {
        QFETCH(bool, updateKnownBefore);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, skipped);
        QFETCH(bool, alert);
        QFETCH(bool, latestLine);

        UpdateSite site;
        UpdateService service;
        CountingPresenter presenter;
        service.setAlertPresenter(&presenter);
        if (!skipped.isEmpty())
            UserDefaults::standard().set(UpdateService::skippedVersionKey, skipped);
        if (updateKnownBefore) {
            site.answer(200, kNewer);
            QFuture<void> startup = service.checkForUpdates(false);
            QVERIFY(QTest::qWaitFor([&] { return startup.isFinished(); }, 20000));
            QVERIFY(service.updateAvailable());
        }
        site.answer(status, body.toStdString());

        AboutTab tab(service);
        tab.show();
        QCOMPARE(checkButton(tab)->text(), QStringLiteral("Check for Updates"));
        QVERIFY(!latestShown(tab));

        site.hold = true;
        QTest::mouseClick(checkButton(tab), Qt::LeftButton);
        QCOMPARE(checkButton(tab)->text(), QStringLiteral("Checking..."));
        QVERIFY(!checkButton(tab)->isEnabled());
        QVERIFY(!latestShown(tab));
        site.hold = false;
        waitForCheck(tab);

        QVERIFY(checkButton(tab)->isEnabled());
        QCOMPARE(presenter.messages.size(), alert ? 1 : 0);
        if (alert)
            QCOMPARE(presenter.messages.first(), QStringLiteral("Murmora v9.1.0 Available"));
        QCOMPARE(latestShown(tab), latestLine);
    }

    void secondCheckKeepsTheLatestLineAndIgnoresPressesWhileRunning()
    {
        UpdateSite site;
        site.answer(500, "");
        UpdateService service;
        AboutTab tab(service);
        tab.show();
        QTest::mouseClick(checkButton(tab), Qt::LeftButton);
        waitForCheck(tab);
        QVERIFY(latestShown(tab));
        const int afterFirst = site.requests();

        site.hold = true;
        QTest::mouseClick(checkButton(tab), Qt::LeftButton);
        QTest::mouseClick(checkButton(tab), Qt::LeftButton);  // disabled: no second check
        QCOMPARE(checkButton(tab)->text(), QStringLiteral("Checking..."));
        QVERIFY(latestShown(tab));
        site.hold = false;
        waitForCheck(tab);
        // One check asks the dynamic endpoint and then the static file.
        QCOMPARE(site.requests() - afterFirst, afterFirst);
    }

    void checkOutlivesTheTabAndStillShowsItsAlert()
    {
        UpdateSite site;
        site.answer(200, kNewer);
        UpdateService service;
        CountingPresenter presenter;
        service.setAlertPresenter(&presenter);
        auto* tab = new AboutTab(service);
        tab->show();
        site.hold = true;
        QTest::mouseClick(checkButton(*tab), Qt::LeftButton);
        delete tab;
        site.hold = false;
        QTRY_COMPARE_WITH_TIMEOUT(presenter.messages.size(), 1, 20000);
    }

    void versionLineAndTexts()
    {
        UpdateService service;
        AboutTab tab(service);
        for (const QString& text : {QStringLiteral("Murmora"), QStringLiteral("v") + UpdateService::currentVersion(),
                                    QStringLiteral("100% on-device voice transcription powered by Whisper."),
                                    QStringLiteral("Your voice data never leaves your computer."),
                                    QStringLiteral("Built by Korvane")})
            QVERIFY2(childWithText<QLabel>(tab, text), qPrintable(text));
    }

    void makerLink_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("opened");
        QTest::newRow("default") << "" << "https://korvane.com";
        QTest::newRow("https page") << "https://example.org/about" << "https://example.org/about";
        QTest::newRow("http page") << "http://example.org" << "http://example.org";
        QTest::newRow("file address refused") << "file:///etc/passwd" << "https://korvane.com";
        QTest::newRow("script address refused") << "javascript:alert(1)" << "https://korvane.com";
        QTest::newRow("no host refused") << "https://" << "https://korvane.com";
    }

    void makerLink()
    {
        QFETCH(QString, stored);
        QFETCH(QString, opened);
        if (!stored.isEmpty())
            UserDefaults::standard().set(AboutTab::makerPageSetting, stored);
        UserDefaults::standard().set(AboutTab::makerTitleSetting, QStringLiteral("<b>korvane</b>"));

        UrlCatcher catcher;
        for (const char* scheme : {"http", "https", "file", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        UpdateService service;
        AboutTab tab(service);
        tab.show();
        QLabel* link = nullptr;
        for (QLabel* label : tab.findChildren<QLabel*>())
            if (label->text().startsWith(QStringLiteral("<a ")))
                link = label;
        QVERIFY(link);
        QVERIFY(link->text().contains(QStringLiteral("&lt;b&gt;korvane&lt;/b&gt;")));  // the title is text
        Q_EMIT link->linkActivated(stored);
        for (const char* scheme : {"http", "https", "file", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(opened)});
    }

    // The first Tab onto the link marks it, and the key a button takes opens it.
    void keyboardOpensTheLink_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("space") << int(Qt::Key_Space);
    }

    void keyboardOpensTheLink()
    {
        QFETCH(int, key);
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        const auto unsetHandler = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        UpdateService service;
        AboutTab tab(service);
        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        checkButton(tab)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(checkButton(tab), Qt::Key_Tab);
        auto* link = qobject_cast<QLabel*>(QApplication::focusWidget());
        QVERIFY(link);
        QTest::keyClick(link, Qt::Key(key));
        QCOMPARE(catcher.opened, QList<QUrl>{AboutTab::makerPage()});
        // One stop both ways: Backtab leaves the link at once.
        QTest::keyClick(link, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), checkButton(tab));
    }

    void screenshot()
    {
        UpdateSite site;
        site.answer(500, "");
        UpdateService service;
        AboutTab tab(service);
        tab.show();
        QTest::mouseClick(checkButton(tab), Qt::LeftButton);
        waitForCheck(tab);
        saveScreenshot(tab, QStringLiteral("settings-about-tab.png"));
    }
};

MURMORA_TEST_GUI_MAIN(AboutTabTest)
#include "AboutTabTest.moc"
