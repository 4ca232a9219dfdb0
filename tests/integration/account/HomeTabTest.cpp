#include "views/account/DictationRow.h"
#include "views/account/HomeTab.h"

#include "models/AppState.h"
#include "models/InsightsModel.h"

#include "AccountTestSupport.h"
#include "AppStateFixture.h"
#include "ContrastRatio.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QClipboard>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace {

const QString kEmail = QStringLiteral("lin@example.org");
const QTimeZone kZone("Europe/Berlin");
const QDateTime kNow(QDate(2026, 12, 11), QTime(15, 0), kZone);

TranscriptionEntry entry(const QString& text, const QDateTime& when)
{
    TranscriptionEntry e;
    e.originalText = text;
    e.cleanedText = text;
    e.timestamp = when;
    return e;
}

QStringList rowTexts(const HomeTab& tab)
{
    QStringList texts;
    for (const DictationRow* row : tab.rows())
        texts << row->record().text;
    return texts;
}

QString cardValue(const HomeTab& tab, const char* title)
{
    return child<QLabel>(&tab, title)->text();
}

}  // namespace

class HomeTabTest : public QObject
{
    Q_OBJECT

private:
    struct Model : AppStateFixture
    {
        AppState state{MODEL_ARGS(*this)};
    };

    std::optional<BackendFixture> m_fixture;
    std::optional<Model> m_app;
    QDateTime m_now;

    std::unique_ptr<HomeTab> makeTab(SupabaseService& service)
    {
        auto tab = std::make_unique<HomeTab>(m_app->state, service, Pasteboard::general(), [this] { return m_now; },
                                             kZone);
        tab->resize(880, 900);
        return tab;
    }

    static void show(HomeTab& tab)
    {
        tab.show();
        if (!QTest::qWaitForWindowExposed(&tab))
            qWarning("tab not exposed");
    }

    void seedCloudRow(const QString& user, const QString& text, qint64 words, qint64 seconds, const QDateTime& when)
    {
        m_fixture->backend.seedRow(QJsonObject{
            {"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {"user_id", user},
            {"raw_text", text},
            {"cleaned_text", text},
            {"word_count", words},
            {"duration_seconds", seconds},
            {"created_at", BackendDouble::timestamp(when.toSecsSinceEpoch())},
        });
    }

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        m_fixture.emplace();
        m_app.emplace();
        m_now = kNow;
        clearDebugLog();
    }

    void cleanup()
    {
        m_app.reset();
        m_fixture.reset();
    }

    void listsSearchesAndCopiesTheLocalHistory()
    {
        // 25 dictations, newest first, two hours apart; three of the oldest five mention marmalade.
        QList<TranscriptionEntry> history;
        for (int i = 0; i < 25; ++i) {
            QString text = QStringLiteral("Dictation %1 about the weather and the garden").arg(i);
            if (i == 0)
                text = QStringLiteral("Hello");
            if (i == 20 || i == 22 || i == 24)
                text = QStringLiteral("Dictation %1 about Marmalade").arg(i);
            history << entry(text, kNow.addSecs(-30 - i * 7200));
        }
        m_app->state.setTranscriptionHistory(history);
        auto tab = makeTab(*m_fixture->service);
        show(*tab);

        QCOMPARE(tab->model().records().size(), 25);
        QCOMPARE(tab->rows().size(), 20);
        QCOMPARE(rowTexts(*tab).first(), QStringLiteral("Hello"));
        QCOMPARE(rowTexts(*tab).last(), history[19].cleanedText);
        QCOMPARE(tab->rows()[0]->wordsText(), QStringLiteral("1 words"));
        QCOMPARE(tab->rows()[1]->wordsText(), QStringLiteral("8 words"));
        QCOMPARE(tab->rows()[0]->timeText(), QStringLiteral("just now"));
        QCOMPARE(tab->rows()[1]->timeText(), QStringLiteral("2 hr ago"));
        QVERIFY(!child<QWidget>(tab.get(), "emptyState")->isVisible());
        QVERIFY(!child<QWidget>(tab.get(), "offlineLabel")->isVisible());
        QVERIFY(!child<QWidget>(tab.get(), "loadingSpinner")->isVisible());

        // Local records carry no durations.
        QCOMPARE(cardValue(*tab, "Total words"), QString::number(1 + 21 * 8 + 3 * 4));
        QCOMPARE(cardValue(*tab, "Avg WPM"), QStringLiteral("—"));
        QCOMPARE(cardValue(*tab, "Day streak"), QStringLiteral("3"));

        // This week's bars: today (Friday) holds the eight newest, yesterday the next twelve.
        auto* view = child<QChartView>(tab.get(), "weekChart");
        auto* series = qobject_cast<QBarSeries*>(view->chart()->series().first());
        QBarSet* bars = series->barSets().first();
        QCOMPARE(bars->count(), 7);
        QCOMPARE(bars->at(6), double(1 + 7 * 8));
        QCOMPARE(bars->at(5), double(12 * 8));
        QCOMPARE(bars->at(4), double(2 * 8 + 3 * 4));  // entries 20 to 24, the day before yesterday
        auto* days = qobject_cast<QBarCategoryAxis*>(view->chart()->axes(Qt::Horizontal).first());
        QStringList labels = days->categories();
        for (QString& label : labels)
            label.remove(QChar(0x200B));
        QCOMPARE(labels, (QStringList{"S", "S", "M", "T", "W", "T", "F"}));
        saveScreenshot(tab.get(), QStringLiteral("home-with-data"));

        // The relative times are recomputed by each row's 30 s refresh.
        m_now = kNow.addSecs(150);
        auto* refresh = tab->rows()[0]->findChild<QTimer*>();
        QVERIFY(refresh && refresh->isActive());
        QCOMPARE(refresh->interval(), 30'000);
        QCOMPARE(tab->rows()[0]->timeText(), QStringLiteral("just now"));
        QVERIFY(QMetaObject::invokeMethod(refresh, "timeout"));
        QCOMPARE(tab->rows()[0]->timeText(), QStringLiteral("3 min ago"));

        // A search in capitals finds the three among the oldest five; the stats stay.
        QTest::keyClicks(child<QLineEdit>(tab.get(), "searchField"), QStringLiteral("MARMALADE"));
        QCOMPARE(rowTexts(*tab), (QStringList{history[20].cleanedText, history[22].cleanedText,
                                              history[24].cleanedText}));
        saveScreenshot(tab.get(), QStringLiteral("home-search"));
        child<QLineEdit>(tab.get(), "searchField")->setText(QStringLiteral("zebra"));
        QVERIFY(tab->rows().isEmpty());
        QVERIFY(child<QLabel>(tab.get(), "noMatches")->isVisible());
        QCOMPARE(cardValue(*tab, "Day streak"), QStringLiteral("3"));
        child<QLineEdit>(tab.get(), "searchField")->clear();
        QCOMPARE(tab->rows().size(), 20);

        // Copying puts the text on the clipboard and the badge on the row; a second copy moves
        // it; it goes back to the copy symbol on its own.
        QTest::mouseClick(tab->rows()[1], Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), history[1].cleanedText);
        QVERIFY(tab->rows()[1]->isShowingCopied());
        saveScreenshot(tab.get(), QStringLiteral("home-copied"));
        QTest::mouseClick(tab->rows()[2], Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), history[2].cleanedText);
        QVERIFY(!tab->rows()[1]->isShowingCopied());
        QVERIFY(tab->rows()[2]->isShowingCopied());
        QCOMPARE(tab->copiedID(), history[2].id);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->copiedID(), 5000);
        QVERIFY(!tab->rows()[2]->isShowingCopied());
    }

    // The words axis groups its digits as the cards do.
    void theWordsAxisGroupsDigitsLikeTheCards()
    {
        m_app->state.setTranscriptionHistory({entry(QStringLiteral("word ").repeated(12222), kNow.addSecs(-60))});
        auto tab = makeTab(*m_fixture->service);
        show(*tab);
        QTRY_COMPARE(cardValue(*tab, "Total words"), QStringLiteral("12,222"));
        auto* view = child<QChartView>(tab.get(), "weekChart");
        QStringList drawn;
        for (QGraphicsItem* item : view->scene()->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
                drawn << text->toPlainText();
        QVERIFY2(drawn.contains(QStringLiteral("15,000")) && drawn.contains(QStringLiteral("5,000")),
                 qPrintable(drawn.join(QStringLiteral(" | "))));
        QVERIFY(!drawn.contains(QStringLiteral("15000")));
        saveScreenshot(tab.get(), QStringLiteral("home-grouped-axis"));
    }

    // The cards' accent-coloured numbers read at AA contrast on the window, as every other text.
    void cardValuesReachAAContrast()
    {
        auto tab = makeTab(*m_fixture->service);
        show(*tab);
        const QPalette& palette = child<QLabel>(tab.get(), "Total words")->palette();
        const double ratio = contrastRatio(palette.color(QPalette::Active, QPalette::WindowText),
                                           palette.color(QPalette::Active, QPalette::Window));
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio, 'f', 2)));
    }

    void showsTheEmptyStateWithNothingToShow()
    {
        auto tab = makeTab(*m_fixture->service);
        show(*tab);
        QVERIFY(child<QWidget>(tab.get(), "emptyState")->isVisible());
        QVERIFY(!child<QWidget>(tab.get(), "loadingSpinner")->isVisible());
        QVERIFY(!child<QWidget>(tab.get(), "offlineLabel")->isVisible());
        QVERIFY(!child<QWidget>(tab.get(), "weekChart")->isVisible());
        QStringList texts;
        for (const QLabel* label : child<QWidget>(tab.get(), "emptyState")->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Your insights start with your first dictation")));
        QVERIFY(texts.contains(QStringLiteral("Hold Alt, speak, release — your stats build from your first dictation.")));
        saveScreenshot(tab.get(), QStringLiteral("home-empty"));
    }

    void showsTheSignedInUsersCloudRows()
    {
        const std::optional<BackendUser> user = m_fixture->signIn(kEmail);
        QVERIFY(user);
        const QString id = m_fixture->backend.userIdOf(kEmail);
        seedCloudRow(id, QStringLiteral("From the cloud, newest"), 50, 30, kNow.addSecs(-120));
        seedCloudRow(id, QStringLiteral("From the cloud, older"), 100, 90, kNow.addDays(-1));
        seedCloudRow(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Someone else's"), 7, 7, kNow);
        m_app->state.setTranscriptionHistory({entry(QStringLiteral("Only on this device"), kNow)});
        m_app->state.setCurrentUser(user);

        auto tab = makeTab(*m_fixture->service);
        m_fixture->restGate.close();
        show(*tab);
        QVERIFY(tab->model().isLoading());
        QVERIFY(child<QWidget>(tab.get(), "loadingSpinner")->isVisible());
        QVERIFY(!child<QWidget>(tab.get(), "offlineLabel")->isVisible());
        m_fixture->restGate.open();
        QTRY_VERIFY(!tab->model().isLoading());
        QVERIFY(!child<QWidget>(tab.get(), "loadingSpinner")->isVisible());
        QVERIFY(!child<QWidget>(tab.get(), "offlineLabel")->isVisible());
        QCOMPARE(rowTexts(*tab), (QStringList{"From the cloud, newest", "From the cloud, older"}));
        QCOMPARE(cardValue(*tab, "Total words"), QStringLiteral("150"));
        QCOMPARE(cardValue(*tab, "Avg WPM"), QStringLiteral("75"));
        QCOMPARE(cardValue(*tab, "Day streak"), QStringLiteral("2"));
        saveScreenshot(tab.get(), QStringLiteral("home-cloud"));
    }

    void fallsBackToThisDeviceWhenTheCloudCannotBeRead()
    {
        FakeKeychain keychain;
        SupabaseService offline(std::nullopt, keychain);
        m_app->state.setTranscriptionHistory({entry(QStringLiteral("Only on this device"), kNow.addSecs(-600))});
        m_app->state.setCurrentUser(BackendUser{QUuid::createUuid(), kEmail});
        auto tab = makeTab(offline);
        show(*tab);
        QTRY_VERIFY(!tab->model().isLoading());
        QVERIFY(child<QWidget>(tab.get(), "offlineLabel")->isVisible());
        QCOMPARE(child<QLabel>(tab.get(), "offlineText")->text(), QStringLiteral("Offline — showing this device"));
        QCOMPARE(rowTexts(*tab), QStringList{"Only on this device"});
        QCOMPARE(tab->rows()[0]->timeText(), QStringLiteral("10 min ago"));
        saveScreenshot(tab.get(), QStringLiteral("home-offline"));
    }

    // A cloud row with a count no dictation has cannot be read, like a row with a missing column:
    // this device's history is shown, never a negative total.
    void impossibleCloudCountsShowThisDeviceInstead()
    {
        const std::optional<BackendUser> user = m_fixture->signIn(kEmail);
        QVERIFY(user);
        const QString id = m_fixture->backend.userIdOf(kEmail);
        seedCloudRow(id, QStringLiteral("From the cloud"), 50, 30, kNow.addSecs(-120));
        seedCloudRow(id, QStringLiteral("Impossible"), -9'000'000'000'000'000, 30, kNow.addSecs(-60));
        m_app->state.setTranscriptionHistory({entry(QStringLiteral("Only on this device"), kNow.addSecs(-600))});
        m_app->state.setCurrentUser(user);

        auto tab = makeTab(*m_fixture->service);
        show(*tab);
        QTRY_VERIFY(!tab->model().isLoading());
        QCOMPARE(tab->model().stats().totalWords, qint64(4));
        QCOMPARE(cardValue(*tab, "Total words"), QStringLiteral("4"));
        QVERIFY(child<QWidget>(tab.get(), "offlineLabel")->isVisible());
        QCOMPARE(rowTexts(*tab), QStringList{"Only on this device"});
        QCOMPARE(debugLogCount(QStringLiteral("Insights: cloud unavailable — showing this device")), 1);
    }

    void reloadsForANewUserAndCancelsWhenItLeavesTheView()
    {
        RequestGate& gate = m_fixture->restGate;
        m_app->state.setTranscriptionHistory({entry(QStringLiteral("Only on this device"), kNow.addSecs(-600))});
        auto tab = makeTab(*m_fixture->service);
        show(*tab);
        QCOMPARE(rowTexts(*tab), QStringList{"Only on this device"});

        // Signing in while the tab is shown starts a cloud load.
        const std::optional<BackendUser> user = m_fixture->signIn(kEmail);
        QVERIFY(user);
        seedCloudRow(m_fixture->backend.userIdOf(kEmail), QStringLiteral("From the cloud"), 12, 6, kNow.addSecs(-60));
        gate.close();
        m_app->state.setCurrentUser(user);
        QVERIFY(tab->model().isLoading());
        QVERIFY(child<QWidget>(tab.get(), "loadingSpinner")->isVisible());
        QTRY_COMPARE(gate.arrivals(), 1);
        gate.open();
        QTRY_VERIFY(!tab->model().isLoading());
        QCOMPARE(rowTexts(*tab), QStringList{"From the cloud"});
        QCOMPARE(cardValue(*tab, "Avg WPM"), QStringLiteral("120"));

        // Leaving the view cancels the load in flight: it takes the failure path at once, while
        // the backend has not answered yet, and its late answer is dropped.
        gate.close();
        tab->hide();
        tab->show();
        QVERIFY(tab->model().isLoading());
        QTRY_COMPARE(gate.arrivals(), 2);
        clearDebugLog();
        tab->hide();
        QTRY_VERIFY(!tab->model().isLoading());
        QVERIFY(tab->model().isShowingLocalFallback());
        QCOMPARE(tab->model().records().first().text, QStringLiteral("Only on this device"));
        QCOMPARE(debugLogLines(), QStringList{"Insights: cloud unavailable — showing this device"});
        gate.open();
        QTest::qWait(200);
        QCOMPARE(tab->model().records().first().text, QStringLiteral("Only on this device"));

        // Back in view, the cloud rows come again.
        tab->show();
        QTRY_VERIFY(!tab->model().isLoading());
        QVERIFY(!tab->model().isShowingLocalFallback());
        QCOMPARE(rowTexts(*tab), QStringList{"From the cloud"});

        // Signing out while shown goes back to this device at once.
        m_app->state.setCurrentUser(std::nullopt);
        QCOMPARE(rowTexts(*tab), QStringList{"Only on this device"});
    }
};

MURMORA_TEST_GUI_MAIN(HomeTabTest)
#include "HomeTabTest.moc"
