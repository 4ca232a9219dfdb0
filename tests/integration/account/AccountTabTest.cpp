#include "views/account/AccountTab.h"
#include "views/account/SignInSheet.h"

#include "AccountTestSupport.h"
#include "TestEnvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>

namespace {

const QString kEmail = QStringLiteral("grace@example.org");
using State = AccountTab::State;

}  // namespace

class AccountTabTest : public QObject
{
    Q_OBJECT

private:
    std::optional<BackendFixture> m_fixture;

    std::unique_ptr<AccountTab> showTab(SupabaseService& service)
    {
        auto tab = std::make_unique<AccountTab>(service);
        tab->resize(880, 620);
        tab->show();
        if (!QTest::qWaitForWindowExposed(tab.get()))
            qWarning("tab not exposed");
        return tab;
    }

    static QPushButton* button(QWidget* parent, const char* name) { return child<QPushButton>(parent, name); }

    // Signs in through the tab's sheet and returns it, still open on the signed-in step.
    SignInSheet* signInThroughTheSheet(AccountTab& tab)
    {
        QTest::mouseClick(button(&tab, "signInButton"), Qt::LeftButton);
        SignInSheet* sheet = tab.signInSheet();
        if (!sheet)
            return nullptr;
        QTest::keyClicks(child<QLineEdit>(sheet, "emailField"), kEmail);
        QTest::mouseClick(button(sheet, "sendButton"), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return sheet->step() == SignInSheet::SignInStep::Code; }))
            return nullptr;
        QTest::keyClicks(child<QLineEdit>(sheet, "codeField"), m_fixture->backend.codeFor(kEmail));
        QTest::mouseClick(button(sheet, "verifyButton"), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return sheet->step() == SignInSheet::SignInStep::SignedIn; }))
            return nullptr;
        return sheet;
    }

private Q_SLOTS:
    void init() { m_fixture.emplace(); }
    void cleanup() { m_fixture.reset(); }

    void showsTheStoredSessionAndSignsOut()
    {
        QVERIFY(m_fixture->signIn(kEmail));
        // Held at the server, so that the loading state is there to see however fast it answers.
        m_fixture->authGate.close();
        auto tab = showTab(*m_fixture->service);
        QCOMPARE(tab->state(), State::Loading);
        QVERIFY(child<QWidget>(tab.get(), "loadingRow")->isVisible());
        m_fixture->authGate.open();

        QTRY_COMPARE(tab->state(), State::SignedIn);
        QCOMPARE(child<QLabel>(tab.get(), "emailLabel")->text(), kEmail);
        QVERIFY(child<QWidget>(tab.get(), "signedInState")->isVisible());
        saveScreenshot(tab.get(), QStringLiteral("account-signed-in"));

        // The signed-in row stays until the sign-out and its refresh are done; no loading row.
        QList<State> seen;
        connect(tab.get(), &AccountTab::refreshed, this, [&] { seen << tab->state(); });
        const int before = m_fixture->authGate.arrivals();
        m_fixture->authGate.close();
        QTest::mouseClick(button(tab.get(), "signOutButton"), Qt::LeftButton);
        QTRY_VERIFY(m_fixture->authGate.arrivals() > before);
        QCOMPARE(tab->state(), State::SignedIn);
        m_fixture->authGate.open();
        QTRY_COMPARE(seen, QList<State>{State::SignedOut});
        QVERIFY(child<QWidget>(tab.get(), "signedOutState")->isVisible());
        QCOMPARE(m_fixture->backend.logoutCalls(), 1);
        saveScreenshot(tab.get(), QStringLiteral("account-signed-out"));
    }

    // The address comes from the server: markup in it is shown as text, never drawn.
    void theServersAddressIsShownAsText()
    {
        const QString markup = QStringLiteral("<b>x</b><img src=\"file:///x.png\">@example.org");
        QVERIFY(m_fixture->signIn(markup));
        auto tab = showTab(*m_fixture->service);
        QTRY_COMPARE(tab->state(), State::SignedIn);
        auto* address = child<QLabel>(tab.get(), "emailLabel");
        QCOMPARE(address->textFormat(), Qt::PlainText);
        QCOMPARE(address->text(), markup);
        saveScreenshot(tab.get(), QStringLiteral("account-markup-address"));
    }

    void showsTheAddressOnlyAfterTheSheetCloses()
    {
        auto tab = showTab(*m_fixture->service);
        QTRY_COMPARE(tab->state(), State::SignedOut);

        SignInSheet* sheet = signInThroughTheSheet(*tab);
        QVERIFY(sheet);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget(), tab->window());
        QTest::qWait(100);
        QCOMPARE(tab->state(), State::SignedOut);  // the tab does not follow the sheet

        QSignalSpy refreshed(tab.get(), &AccountTab::refreshed);
        QTest::mouseClick(button(sheet, "doneButton"), Qt::LeftButton);
        QTRY_COMPARE(refreshed.size(), 1);
        QCOMPARE(tab->state(), State::SignedIn);
        QCOMPARE(tab->signedInEmail(), kEmail);
        QTRY_VERIFY(!tab->signInSheet());  // gone, so the next sign-in gets a new sheet
    }

    void refreshesHoweverTheSheetCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "close button";
        QTest::newRow("Escape") << "Escape";
        QTest::newRow("window closed") << "window closed";
    }

    void refreshesHoweverTheSheetCloses()
    {
        QFETCH(QString, how);
        auto tab = showTab(*m_fixture->service);
        QTRY_COMPARE(tab->state(), State::SignedOut);
        // Held weakly: once deleted, its address may be reused by the next sheet.
        QPointer<SignInSheet> sheet = signInThroughTheSheet(*tab);
        QVERIFY(sheet);
        // Signed out again inside the sheet, then signed in elsewhere: only the refresh tells.
        QTest::mouseClick(button(sheet, "signOutButton"), Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), SignInSheet::SignInStep::Email);
        m_fixture->backend.advance(61);
        QVERIFY(m_fixture->signIn(kEmail));

        QSignalSpy refreshed(tab.get(), &AccountTab::refreshed);
        if (how == QLatin1String("close button"))
            QTest::mouseClick(child<QWidget>(sheet, "closeButton"), Qt::LeftButton);
        else if (how == QLatin1String("Escape"))
            QTest::keyClick(sheet, Qt::Key_Escape);
        else
            sheet->close();
        QTRY_COMPARE(refreshed.size(), 1);
        QCOMPARE(tab->signedInEmail(), kEmail);

        // A new sheet starts empty on the e-mail step.
        QTest::mouseClick(button(tab.get(), "signOutButton"), Qt::LeftButton);
        QTRY_COMPARE(tab->state(), State::SignedOut);
        QTRY_VERIFY(!tab->signInSheet());
        QTRY_VERIFY(sheet.isNull());
        QTest::mouseClick(button(tab.get(), "signInButton"), Qt::LeftButton);
        QVERIFY(tab->signInSheet());
        QCOMPARE(tab->signInSheet()->step(), SignInSheet::SignInStep::Email);
        QVERIFY(child<QLineEdit>(tab->signInSheet(), "emailField")->text().isEmpty());
        tab->signInSheet()->reject();
    }

    void aUserWithoutAnAddressCountsAsSignedOut()
    {
        m_fixture->backend.setUserWithoutEmail(kEmail);
        QVERIFY(m_fixture->signIn(kEmail));
        auto tab = showTab(*m_fixture->service);
        QTRY_COMPARE(tab->state(), State::SignedOut);
        QVERIFY(button(tab.get(), "signInButton")->isVisible());
    }

    void anOfflineOnlyServiceShowsLoadingThenSignedOut()
    {
        FakeKeychain keychain;
        SupabaseService offline(std::nullopt, keychain);
        auto tab = showTab(offline);
        QTRY_COMPARE(tab->state(), State::SignedOut);
        saveScreenshot(tab.get(), QStringLiteral("account-offline"));
    }

    void refreshesEachTimeItIsShown()
    {
        auto tab = showTab(*m_fixture->service);
        QTRY_COMPARE(tab->state(), State::SignedOut);
        tab->hide();
        QVERIFY(m_fixture->signIn(kEmail));
        QCOMPARE(tab->state(), State::SignedOut);
        tab->show();
        QTRY_COMPARE(tab->state(), State::SignedIn);
    }
};

MURMORA_TEST_GUI_MAIN(AccountTabTest)
#include "AccountTabTest.moc"
