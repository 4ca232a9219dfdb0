#include "views/account/SignInSheet.h"

#include "AccountTestSupport.h"
#include "ClosedPort.h"
#include "ContrastRatio.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

const QString kEmail = QStringLiteral("ada@example.org");
const QString kSendFailed = QStringLiteral("Failed to send code. Check your email and try again.");
const QString kVerifyFailed = QStringLiteral("Invalid code. Try again or resend.");

using Step = SignInSheet::SignInStep;

}  // namespace

class SignInSheetTest : public QObject
{
    Q_OBJECT

private:
    // The settings window the sheet hangs over.
    std::unique_ptr<QWidget> m_window;
    std::optional<BackendFixture> m_fixture;

    SignInSheet* openSheet(SupabaseService& service)
    {
        auto* sheet = new SignInSheet(service, m_window.get());
        sheet->open();
        if (!QTest::qWaitForWindowExposed(sheet))
            qWarning("sheet not exposed");
        return sheet;
    }

    QLineEdit* emailField(SignInSheet* s) { return child<QLineEdit>(s, "emailField"); }
    QLineEdit* codeField(SignInSheet* s) { return child<QLineEdit>(s, "codeField"); }
    QPushButton* button(SignInSheet* s, const char* name) { return child<QPushButton>(s, name); }
    static QString visibleError(SignInSheet* s)
    {
        for (const char* name : {"emailError", "codeError"})
            if (QLabel* label = child<QLabel>(s, name); label->isVisible())
                return label->text();
        return {};
    }

    // What the keyboard reaches: the sheet's focused control, or the sheet itself when none is.
    static QWidget* keyboard(SignInSheet* sheet)
    {
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == sheet || sheet->isAncestorOf(focus)) ? focus : sheet;
    }
    static void type(SignInSheet* sheet, const QString& text) { QTest::keyClicks(keyboard(sheet), text); }
    static void press(SignInSheet* sheet, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(keyboard(sheet), key, modifiers);
    }
    static QString focusName(SignInSheet* sheet) { return keyboard(sheet)->objectName(); }

    // Types `wrong` and Return: the failure's line shows and the keys stay in `field`, whose
    // whole text is then typed over with `right`.
    void failThenRetype(SignInSheet* sheet, const QString& wrong, const QString& error, const QString& field,
                        const QString& right)
    {
        type(sheet, wrong);
        press(sheet, Qt::Key_Return);
        QTRY_COMPARE(visibleError(sheet), error);
        QCOMPARE(focusName(sheet), field);
        press(sheet, Qt::Key_A, Qt::ControlModifier);
        type(sheet, right);
    }

    // Through the e-mail step to the code step with `email`.
    void reachCodeStep(SignInSheet* sheet, const QString& email = kEmail)
    {
        QTest::keyClicks(emailField(sheet), email);
        QTest::mouseClick(button(sheet, "sendButton"), Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), Step::Code);
    }

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(880, 620);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_fixture.emplace();
        clearDebugLog();
    }

    void cleanup()
    {
        m_window.reset();
        m_fixture.reset();
    }

    void signsInWithAnEmailedCodeThroughTheWidgets()
    {
        SignInSheet* sheet = openSheet(*m_fixture->service);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->parentWidget(), m_window.get());
        // A 380-point column inside 20 points of margin.
        QCOMPARE(sheet->width(), 420);
        QCOMPARE(child<QWidget>(sheet, "emailStep")->width(), 380);
        QVERIFY(child<QWidget>(sheet, "emailStep")->isVisible());
        QVERIFY(!child<QWidget>(sheet, "codeStep")->isVisible());
        QVERIFY(!button(sheet, "sendButton")->isEnabled());
        QVERIFY(looksDimmedWhenDisabled(*button(sheet, "sendButton")));
        QCOMPARE(button(sheet, "sendButton")->text(), QStringLiteral("Send code"));
        QVERIFY(visibleError(sheet).isEmpty());
        saveScreenshot(sheet, QStringLiteral("sheet-1-email"));

        QTest::keyClicks(emailField(sheet), kEmail);
        QVERIFY(button(sheet, "sendButton")->isEnabled());
        m_fixture->authGate.close();
        QTest::mouseClick(button(sheet, "sendButton"), Qt::LeftButton);
        // While the request runs.
        QTRY_COMPARE(m_fixture->authGate.arrivals(), 1);
        QVERIFY(sheet->isWorking());
        QCOMPARE(button(sheet, "sendButton")->text(), QStringLiteral("Sending..."));
        QVERIFY(!button(sheet, "sendButton")->isEnabled());
        QVERIFY(!emailField(sheet)->isEnabled());
        m_fixture->authGate.open();

        QTRY_COMPARE(sheet->step(), Step::Code);
        QVERIFY(!sheet->isWorking());
        QCOMPARE(child<QLabel>(sheet, "codePrompt")->text(),
                 QStringLiteral("We sent a code to ada@example.org. Paste it below."));
        QCOMPARE(codeField(sheet)->placeholderText(), QStringLiteral("123456"));
        QTest::keyClicks(codeField(sheet), QStringLiteral("12345"));
        QVERIFY(!button(sheet, "verifyButton")->isEnabled());
        QVERIFY(looksDimmedWhenDisabled(*button(sheet, "verifyButton")));
        codeField(sheet)->clear();
        const QString code = m_fixture->backend.codeFor(kEmail);
        QCOMPARE(code.size(), 6);
        QTest::keyClicks(codeField(sheet), code);
        QVERIFY(button(sheet, "verifyButton")->isEnabled());
        saveScreenshot(sheet, QStringLiteral("sheet-2-code"));

        m_fixture->authGate.close();
        QTest::mouseClick(button(sheet, "verifyButton"), Qt::LeftButton);
        QTRY_COMPARE(m_fixture->authGate.arrivals(), 2);
        QCOMPARE(button(sheet, "verifyButton")->text(), QStringLiteral("Verifying..."));
        QVERIFY(!button(sheet, "verifyButton")->isEnabled());
        QVERIFY(!button(sheet, "resendButton")->isEnabled());
        QVERIFY(button(sheet, "backButton")->isEnabled());
        QVERIFY(!codeField(sheet)->isEnabled());
        m_fixture->authGate.open();

        QTRY_COMPARE(sheet->step(), Step::SignedIn);
        QCOMPARE(child<QLabel>(sheet, "signedInEmail")->text(), kEmail);
        saveScreenshot(sheet, QStringLiteral("sheet-3-signed-in"));
        // The whole program is signed in, whether or not the sheet stays open.
        QFuture<std::optional<BackendUser>> user = m_fixture->service->currentUser();
        QTRY_VERIFY(user.isFinished());
        QVERIFY(user.result());
        QCOMPARE(user.result()->email, kEmail);

        QSignalSpy finished(sheet, &QDialog::finished);
        QTest::mouseClick(button(sheet, "doneButton"), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!sheet->isVisible());

        // Neither the code nor a token reached the log.
        const QString log = debugLogText();
        QVERIFY(log.contains(QStringLiteral("SupabaseService: signed in as ada@example.org")));
        for (const QString& secret : m_fixture->backend.secretsIssued())
            QVERIFY2(!log.contains(secret), "a secret was logged");
    }

    // Typing only: each step that appears takes the keys at its field (the signed-in step at its
    // default button), a failure hands them back to the field, and Return presses the default.
    void theKeyboardAloneSignsIn()
    {
        SignInSheet* sheet = openSheet(*m_fixture->service);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QCOMPARE(focusName(sheet), QStringLiteral("emailField"));

        failThenRetype(sheet, QStringLiteral("ada.example.org"), kSendFailed, QStringLiteral("emailField"), kEmail);
        if (QTest::currentTestFailed())
            return;
        press(sheet, Qt::Key_Return);
        QTRY_COMPARE(sheet->step(), Step::Code);
        QCOMPARE(focusName(sheet), QStringLiteral("codeField"));

        failThenRetype(sheet, QStringLiteral("000000"), kVerifyFailed, QStringLiteral("codeField"),
                       m_fixture->backend.codeFor(kEmail));
        if (QTest::currentTestFailed())
            return;
        // Return reaches the default button from the step's other buttons too.
        press(sheet, Qt::Key_Tab);
        QCOMPARE(focusName(sheet), QStringLiteral("verifyButton"));
        press(sheet, Qt::Key_Tab);
        QCOMPARE(focusName(sheet), QStringLiteral("resendButton"));
        press(sheet, Qt::Key_Return);
        QTRY_COMPARE(sheet->step(), Step::SignedIn);
        QCOMPARE(focusName(sheet), QStringLiteral("doneButton"));

        QSignalSpy finished(sheet, &QDialog::finished);
        press(sheet, Qt::Key_Return);
        QCOMPARE(finished.size(), 1);
        delete sheet;
    }

    // Each Tab stop of the code step looks different while it holds the focus.
    void everyTabStopShowsAFocusMark()
    {
        SignInSheet* sheet = openSheet(*m_fixture->service);
        sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        reachCodeStep(sheet);
        type(sheet, QStringLiteral("123456"));
        QStringList stops;
        for (int press = 0; press < 5; ++press) {
            QWidget* focused = keyboard(sheet);
            stops << focused->objectName();
            const QImage marked = focused->grab().toImage();
            this->press(sheet, Qt::Key_Tab);
            QVERIFY(keyboard(sheet) != focused);
            QVERIFY2(focused->grab().toImage() != marked, qPrintable(focused->objectName()));
        }
        QCOMPARE(stops, QStringList({QStringLiteral("codeField"), QStringLiteral("verifyButton"),
                                     QStringLiteral("resendButton"), QStringLiteral("backButton"),
                                     QStringLiteral("codeField")}));
        delete sheet;
    }

    // An address is the user's text: markup in it is shown as typed, never drawn.
    void theAddressIsShownAsTyped()
    {
        const QString markup = QStringLiteral("<b>x</b>@example.org");
        SignInSheet* sheet = openSheet(*m_fixture->service);
        reachCodeStep(sheet, markup);
        QTest::keyClicks(codeField(sheet), m_fixture->backend.codeFor(markup));
        saveScreenshot(sheet, QStringLiteral("sheet-2c-code-markup-address"));
        QTest::mouseClick(button(sheet, "verifyButton"), Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), Step::SignedIn);
        for (const char* name : {"codePrompt", "signedInEmail"})
            QCOMPARE(child<QLabel>(sheet, name)->textFormat(), Qt::PlainText);
        QCOMPARE(child<QLabel>(sheet, "signedInEmail")->text(), markup);
        saveScreenshot(sheet, QStringLiteral("sheet-3b-signed-in-markup-address"));
        delete sheet;
    }

    void aFailedSendShowsItsTextAndKeepsTheAddress_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("email");
        QTest::newRow("the backend refuses the address") << "double" << "not-an-address";
        QTest::newRow("an e-mail of one blank goes out") << "double" << " ";
        QTest::newRow("the backend cannot be reached") << "closed port" << kEmail;
        QTest::newRow("offline-only") << "none" << kEmail;
    }

    void aFailedSendShowsItsTextAndKeepsTheAddress()
    {
        QFETCH(QString, backend);
        QFETCH(QString, email);
        FakeKeychain keychain;
        std::optional<SupabaseService> other;
        if (backend == QLatin1String("closed port"))
            other.emplace(BackendConfiguration{closedPortUrl().toString(), QStringLiteral("key")}, keychain);
        else if (backend == QLatin1String("none"))
            other.emplace(std::nullopt, keychain);
        SignInSheet* sheet = openSheet(other ? *other : *m_fixture->service);

        QTest::keyClicks(emailField(sheet), email);
        QVERIFY(button(sheet, "sendButton")->isEnabled());
        QTest::mouseClick(button(sheet, "sendButton"), Qt::LeftButton);
        QTRY_VERIFY(!sheet->isWorking());
        QCOMPARE(sheet->step(), Step::Email);
        QCOMPARE(visibleError(sheet), kSendFailed);
        QCOMPARE(emailField(sheet)->text(), email);
        QCOMPARE(button(sheet, "sendButton")->text(), QStringLiteral("Send code"));
        delete sheet;
    }

    void codeStepFailuresKeepWhatWasTyped()
    {
        SignInSheet* sheet = openSheet(*m_fixture->service);
        reachCodeStep(sheet);

        QTest::keyClicks(codeField(sheet), QStringLiteral("abcdef"));  // six letters: the backend decides
        QVERIFY(button(sheet, "verifyButton")->isEnabled());
        QTest::mouseClick(button(sheet, "verifyButton"), Qt::LeftButton);
        QTRY_VERIFY(!sheet->isWorking());
        QCOMPARE(sheet->step(), Step::Code);
        QCOMPARE(visibleError(sheet), kVerifyFailed);
        QCOMPARE(codeField(sheet)->text(), QStringLiteral("abcdef"));
        saveScreenshot(sheet, QStringLiteral("sheet-2b-code-rejected"));

        // Resending within the backend's 60 s floor fails; the code step stays with its text.
        m_fixture->authGate.close();
        QTest::mouseClick(button(sheet, "resendButton"), Qt::LeftButton);
        QCOMPARE(button(sheet, "verifyButton")->text(), QStringLiteral("Verifying..."));
        m_fixture->authGate.open();
        QTRY_VERIFY(!sheet->isWorking());
        QCOMPARE(sheet->step(), Step::Code);
        QCOMPARE(visibleError(sheet), kSendFailed);
        QCOMPARE(codeField(sheet)->text(), QStringLiteral("abcdef"));

        // Back: the address as typed, no error line; the next code step starts empty.
        QTest::mouseClick(button(sheet, "backButton"), Qt::LeftButton);
        QCOMPARE(sheet->step(), Step::Email);
        QCOMPARE(emailField(sheet)->text(), kEmail);
        QVERIFY(visibleError(sheet).isEmpty());
        m_fixture->backend.advance(61);
        QTest::mouseClick(button(sheet, "sendButton"), Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), Step::Code);
        QVERIFY(codeField(sheet)->text().isEmpty());
        QVERIFY(visibleError(sheet).isEmpty());
        QVERIFY(!button(sheet, "verifyButton")->isEnabled());
        delete sheet;
    }

    void aResultAppliesToTheStepOnShowWhenItArrives()
    {
        SignInSheet* sheet = openSheet(*m_fixture->service);
        reachCodeStep(sheet);
        QTest::keyClicks(codeField(sheet), m_fixture->backend.codeFor(kEmail));
        m_fixture->authGate.close();
        QTest::mouseClick(button(sheet, "verifyButton"), Qt::LeftButton);
        // "Back" while the verification runs; it succeeds all the same.
        QTest::mouseClick(button(sheet, "backButton"), Qt::LeftButton);
        QCOMPARE(sheet->step(), Step::Email);
        QVERIFY(sheet->isWorking());
        QCOMPARE(button(sheet, "sendButton")->text(), QStringLiteral("Sending..."));
        m_fixture->authGate.open();
        QTRY_COMPARE(sheet->step(), Step::SignedIn);
        QCOMPARE(child<QLabel>(sheet, "signedInEmail")->text(), kEmail);
        delete sheet;
    }

    void signingOutReturnsToAnEmptyEmailStep()
    {
        SignInSheet* sheet = openSheet(*m_fixture->service);
        reachCodeStep(sheet);
        QTest::keyClicks(codeField(sheet), m_fixture->backend.codeFor(kEmail));
        QTest::mouseClick(button(sheet, "verifyButton"), Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), Step::SignedIn);

        QTest::mouseClick(button(sheet, "signOutButton"), Qt::LeftButton);
        QTRY_COMPARE(sheet->step(), Step::Email);
        QVERIFY(emailField(sheet)->text().isEmpty());
        QVERIFY(visibleError(sheet).isEmpty());
        QVERIFY(!button(sheet, "sendButton")->isEnabled());
        QCOMPARE(m_fixture->backend.logoutCalls(), 1);
        QFuture<std::optional<BackendUser>> user = m_fixture->service->currentUser();
        QTRY_VERIFY(user.isFinished());
        QVERIFY(!user.result());
        delete sheet;
    }

    void theCloseButtonClosesAtAnyStepAlsoWhileARequestRuns()
    {
        SignInSheet* sheet = openSheet(*m_fixture->service);
        auto* close = child<SheetCloseButton>(sheet, "closeButton");
        QCOMPARE(close->toolTip(), QStringLiteral("Close"));
        QCOMPARE(close->currentColor(), QColor::fromRgbF(0.6, 0.6, 0.6));
        // Over the top trailing corner, 12 in from both edges.
        QCOMPARE(close->geometry().topRight(), QPoint(sheet->width() - 1 - 12, 12));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(close, &enter);
        QCOMPARE(close->currentColor(), SignInSheet::brandCyan());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(close, &leave);
        QCOMPARE(close->currentColor(), QColor::fromRgbF(0.6, 0.6, 0.6));

        QTest::keyClicks(emailField(sheet), kEmail);
        m_fixture->authGate.close();
        QTest::mouseClick(button(sheet, "sendButton"), Qt::LeftButton);
        QVERIFY(sheet->isWorking());
        QSignalSpy finished(sheet, &QDialog::finished);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QVERIFY(!sheet->isVisible());
        delete sheet;
        m_fixture->authGate.open();
        // The request still completes on the backend; its result meets no sheet.
        QTRY_VERIFY(!m_fixture->backend.codeFor(kEmail).isEmpty());
        QTest::qWait(50);
    }

    void brandCyanIsTheGivenColour()
    {
        const QColor cyan = SignInSheet::brandCyan();
        QCOMPARE(cyan.spec(), QColor::Rgb);
        QVERIFY(qAbs(cyan.redF() - 0.094) < 1e-4 && qAbs(cyan.greenF() - 0.82) < 1e-4
                && qAbs(cyan.blueF() - 0.878) < 1e-4 && cyan.alphaF() == 1.0);
    }
};

MURMORA_TEST_GUI_MAIN(SignInSheetTest)
#include "SignInSheetTest.moc"
