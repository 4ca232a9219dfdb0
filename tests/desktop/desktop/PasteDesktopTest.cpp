#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include "platform/FocusedTextReader.h"
#include "services/desktop/AutoTypeService.h"
#include "services/desktop/HotkeyService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <csignal>

// A real paste into another application's window, checked through AT-SPI.
class PasteDesktopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_target;
    QStringList m_targetLines;

    void startTarget(const QString& mode)
    {
        m_targetLines.clear();
        m_target = std::make_unique<QProcess>();
        connect(m_target.get(), &QProcess::readyReadStandardOutput, this, [this] {
            while (m_target->canReadLine())
                m_targetLines << QString::fromUtf8(m_target->readLine()).chopped(1);
        });
        endWithTest(*m_target);
        m_target->start(QStringLiteral(PASTE_TARGET), {mode});
        QVERIFY(m_target->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_targetLines.contains(QStringLiteral("ready")), 10000);
    }
    static QString dunstctl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("dunstctl"), arguments);
        process.waitForFinished();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    // Notifications on screen or queued (the session's server is dunst).
    static int shownNotifications()
    {
        return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).toInt() +
               dunstctl({QStringLiteral("count"), QStringLiteral("waiting")}).toInt();
    }

private Q_SLOTS:
    void init() { clearDebugLog(); }
    void cleanup()
    {
        if (m_target) {
            m_target->kill();
            m_target->waitForFinished();
            m_target.reset();
        }
    }

    void pasteIsVerifiedAndTheClipboardRestored()
    {
        startTarget(QStringLiteral("field"));
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 10000);
        const std::optional<FocusedText> before = FocusedTextReader::system().focusedText();
        QCOMPARE(before->value, QStringLiteral("Typed "));
        QCOMPARE(before->caretPosition, 6);

        QGuiApplication::clipboard()->setText(QStringLiteral("previous clip"));
        AutoTypeService service;
        service.pasteText(QStringLiteral("hello from Murmora ✓ "));
        QTRY_VERIFY(debugLogLines().contains(QStringLiteral("pasteText — clipboard restored")));
        QVERIFY(debugLogLines().contains(QStringLiteral("pasteText: verified")));
        QCOMPARE(m_targetLines.last(), QStringLiteral("text:Typed hello from Murmora ✓ "));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("previous clip"));
    }

    void repasteHotKeyPastesOnceItsModifiersAreUp()
    {
        startTarget(QStringLiteral("field"));
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 10000);
        AutoTypeService paste;
        HotkeyService hotkeys;
        hotkeys.registerHotkeys([] {}, [&paste] { paste.pasteText(QStringLiteral("said again ")); });
        // The chord stays down a while after V: a paste sent meanwhile would be Ctrl+Shift+Super+V.
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+shift+super+v"),
                            QStringLiteral("keyup"), QStringLiteral("v"), QStringLiteral("sleep"),
                            QStringLiteral("0.4"), QStringLiteral("keyup"), QStringLiteral("ctrl+shift+super")}));
        QTRY_VERIFY(debugLogLines().contains(QStringLiteral("pasteText: verified")));
        QCOMPARE(m_targetLines.last(), QStringLiteral("text:Typed said again "));
    }

    void focusedButtonIsUnverifiable()
    {
        startTarget(QStringLiteral("button"));
        QGuiApplication::clipboard()->setText(QStringLiteral("previous clip"));
        AutoTypeService service;
        service.pasteText(QStringLiteral("nowhere to go "));
        QTRY_VERIFY(debugLogLines().contains(QStringLiteral("pasteText — clipboard restored")));
        QVERIFY(debugLogLines().contains(QStringLiteral("pasteText: unverifiable")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("previous clip"));
    }

    void unchangedFieldLeavesTheTextAndNotifies()
    {
        startTarget(QStringLiteral("readonly"));
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 10000);
        // dunst folds a repeated notification into the one on screen: start with none shown.
        dunstctl({QStringLiteral("close-all")});
        QTRY_COMPARE(shownNotifications(), 0);
        QGuiApplication::clipboard()->setText(QStringLiteral("previous clip"));
        AutoTypeService service;
        service.pasteText(QStringLiteral("refused words "));
        QTRY_VERIFY(debugLogLines().contains(QStringLiteral("pasteText: FAILED (clipboard left for manual paste)")));
        QTRY_COMPARE(shownNotifications(), 1);
        QTest::qWait(AutoTypeService::restoreDelayMs + 100);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("refused words "));
    }

    // A target that hangs right after the paste stops answering the accessibility bus: the check
    // must wait for it without holding up the interface.
    void hungTargetDoesNotStallTheInterface()
    {
        startTarget(QStringLiteral("field"));
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 10000);
        AutoTypeService service;
        QElapsedTimer sinceBeat;
        qint64 longestGap = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            longestGap = std::max(longestGap, sinceBeat.restart());
        });
        service.pasteText(QStringLiteral("then it hangs "));
        QTRY_COMPARE(m_targetLines.last(), QStringLiteral("text:Typed then it hangs "));
        ::kill(pid_t(m_target->processId()), SIGSTOP);
        sinceBeat.start();
        heartbeat.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(debugLogCount(QStringLiteral("pasteText: verified")) +
                                         debugLogCount(QStringLiteral("pasteText: unverifiable")) +
                                         debugLogCount(QStringLiteral("pasteText: FAILED")) ==
                                     1,
                                 20000);
        heartbeat.stop();
        ::kill(pid_t(m_target->processId()), SIGCONT);
        qInfo("longest main-thread gap while the target was stopped: %lld ms", qlonglong(longestGap));
        // A hung accessibility call waits 800 ms; a loaded machine alone leaves far shorter gaps.
        QVERIFY2(longestGap < 400, qPrintable(QStringLiteral("%1 ms").arg(longestGap)));
    }

    void displayWithoutXTestLeavesTheTextOnTheClipboard()
    {
        // A display of our own without the XTEST extension: the program is not trusted there.
        QProcess xvfb;
        endWithTest(xvfb);
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                           QStringLiteral("-extension"), QStringLiteral("XTEST"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                           QStringLiteral("-screen"), QStringLiteral("0"),
                                           QStringLiteral("640x480x24")});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
        const QString display = QStringLiteral(":") + QString::fromUtf8(xvfb.readLine()).trimmed();

        QProcess paste;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        paste.setProcessEnvironment(environment);
        endWithTest(paste);
        paste.start(QStringLiteral(UNTRUSTED_PASTE), {QStringLiteral("untrusted words ")});
        QVERIFY(paste.waitForFinished(15000));
        xvfb.terminate();
        xvfb.waitForFinished();

        const QStringList lines = QString::fromUtf8(paste.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("trusted:0")));
        QVERIFY(lines.contains(QStringLiteral("clipboard:untrusted words ")));
        QCOMPARE(debugLogLines(), QStringList{QStringLiteral("pasteText: FAILED (clipboard left for manual paste)")});
    }
};

MURMORA_TEST_GUI_MAIN(PasteDesktopTest)
#include "PasteDesktopTest.moc"
