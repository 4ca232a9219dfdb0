#include "EndsWithTest.h"
#include "BackendDouble.h"
#include "TargetLines.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include <QProcess>

#include <memory>

// The History rows and the first-run model rows on a real X display, driven with xdotool the way
// a person drives them with the mouse and the keyboard.
class ViewRowsDesktopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_target;
    QStringList m_lines;

    void startTarget(const QString& mode, const QStringList& arguments = {})
    {
        m_lines.clear();
        m_target = std::make_unique<QProcess>();
        m_target->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        collectLines(*m_target, m_lines);
        endWithTest(*m_target);
        m_target->start(QStringLiteral(VIEWS_TARGET), QStringList{mode} + arguments);
        QVERIFY(m_target->waitForStarted());
        // A start-up on a loaded machine, not a bound of the program.
        QTRY_VERIFY_WITH_TIMEOUT(m_lines.contains(QStringLiteral("ready")), 60000);
    }
    QString last(const QString& prefix) const { return lastWith(m_lines, prefix); }
    qsizetype count(const QString& line) const { return m_lines.count(line); }
    bool targetRuns() const { return m_target->state() == QProcess::Running; }

    // Presses Tab until the focus is on what shows a text starting with `text`; false when it
    // never gets there.
    bool tabTo(const QString& text)
    {
        for (int press = 0; press < 12; ++press) {
            if (last(QStringLiteral("focus:")).startsWith(text))
                return true;
            const qsizetype seen = m_lines.size();
            if (!runXdotool({QStringLiteral("key"), QStringLiteral("Tab")}))
                return false;
            // A press that moves nothing reports nothing; the next one tries again.
            (void)QTest::qWaitFor([&] { return m_lines.size() > seen; }, 2000);
        }
        return last(QStringLiteral("focus:")).startsWith(text);
    }
    bool key(const QString& keys) { return runXdotool({QStringLiteral("key"), keys}); }
    bool type(const QString& text)
    {
        return runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

private Q_SLOTS:
    void cleanup()
    {
        if (m_target) {
            m_target->kill();
            m_target->waitForFinished();
            m_target.reset();
        }
    }

    void historyChangingUnderAnOpenRowMenuKeepsTheProgramAlive()
    {
        startTarget(QStringLiteral("history"));
        const QStringList at = last(QStringLiteral("row:")).split(QLatin1Char(','));
        QCOMPARE(at.size(), 2);
        QVERIFY(runXdotool({QStringLiteral("mousemove"), at[0], at[1], QStringLiteral("click"), QStringLiteral("3")}));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("menu:open")), 1, 5000);

        // A dictation finishes while the menu is open, and the menu stays open a while after it.
        m_target->write("history Third entry.|Ship it, now.|Remind me tomorrow.\n");
        QTest::qWait(400);
        QVERIFY2(targetRuns(), "the program ended while the menu was open");
        QCOMPARE(count(QStringLiteral("menu:closed")), 0);

        QVERIFY(key(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("menu:closed")) == 1 || !targetRuns(), 5000);
        QVERIFY2(targetRuns(), "the program ended when the menu closed");
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("rows:")),
                                  QStringLiteral("Third entry.|Ship it, now.|Remind me tomorrow."), 5000);
        QTest::qWait(200);
        QVERIFY(targetRuns());
    }

    void historyRowsAreReachedWithTabAndCopiedFromTheirMenu()
    {
        startTarget(QStringLiteral("history"));
        QVERIFY(tabTo(QStringLiteral("Ship it, now.")));
        QVERIFY(key(QStringLiteral("shift+F10")));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("menu:open")), 1, 5000);
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("clipboard:")), QStringLiteral("Ship it, now."), 5000);

        // The Menu key opens the next row's menu; its second item copies the recognised text.
        QVERIFY(tabTo(QStringLiteral("Remind me tomorrow.")));
        QVERIFY(key(QStringLiteral("Menu")));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("menu:open")), 2, 5000);
        QVERIFY(key(QStringLiteral("Down")));
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("clipboard:")), QStringLiteral("remind me tomorrow."), 5000);
    }

    // Typing only, no pointer: Return, or Space on the focused button, moves through every step.
    void firstRunIsFinishedByTypingAlone()
    {
        startTarget(QStringLiteral("onboarding"));
        QCOMPARE(last(QStringLiteral("step:")), QStringLiteral("0"));
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("step:")), QStringLiteral("1"), 5000);
        QVERIFY(key(QStringLiteral("space")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("step:")), QStringLiteral("2"), 5000);
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("closed")), 1, 5000);
    }

    // Typing only, no pointer: a refused send, a send, a wrong code and the right code.
    void signInSheetIsUsedByTypingAlone()
    {
        const QString email = QStringLiteral("ada@example.org");
        BackendDouble backend;
        startTarget(QStringLiteral("signin"), {backend.url(), backend.apiKey()});
        QVERIFY(type(QStringLiteral("ada.example.org")));
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("error:")),
                                  QStringLiteral("Failed to send code. Check your email and try again."), 10000);
        QVERIFY(key(QStringLiteral("ctrl+a")));
        QVERIFY(type(email));
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("step:")), QStringLiteral("code"), 10000);

        QVERIFY(type(QStringLiteral("000000")));
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("error:")), QStringLiteral("Invalid code. Try again or resend."),
                                  10000);
        QVERIFY(key(QStringLiteral("ctrl+a")));
        QVERIFY(type(backend.codeFor(email)));
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("step:")), QStringLiteral("signedIn"), 10000);
        QVERIFY(key(QStringLiteral("Return")));
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("closed")), 1, 5000);
    }

    void firstRunModelIsChosenWithTheKeyboard()
    {
        startTarget(QStringLiteral("onboarding"));
        QVERIFY(tabTo(QStringLiteral("Next")));
        QVERIFY(key(QStringLiteral("space")));
        QVERIFY(tabTo(QStringLiteral("Use Clipboard Instead")));
        QVERIFY(key(QStringLiteral("space")));
        QVERIFY(tabTo(QStringLiteral("Small")));
        QVERIFY(key(QStringLiteral("space")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("model:")), QStringLiteral("small"), 5000);
        QVERIFY(tabTo(QStringLiteral("Large V3 Turbo")));
        QVERIFY(key(QStringLiteral("space")));
        QTRY_COMPARE_WITH_TIMEOUT(last(QStringLiteral("model:")), QStringLiteral("large-v3_turbo"), 5000);
        QTest::qWait(300);
        QVERIFY(last(QStringLiteral("focus:")).startsWith(QStringLiteral("Large V3 Turbo")));
    }
};

MURMORA_TEST_GUI_MAIN(ViewRowsDesktopTest)
#include "ViewRowsDesktopTest.moc"
