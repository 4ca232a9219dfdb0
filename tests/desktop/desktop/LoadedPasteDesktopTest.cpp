#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include "platform/FocusedTextReader.h"
#include "services/desktop/AutoTypeService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

// Pastes into another application's text field while every processor is busy: the target then
// takes the text from the clipboard and shows it late (measured: up to 2 s), and the check must
// neither call a landed paste failed nor give the user's clipboard back before the target has
// taken the text.
class LoadedPasteDesktopTest : public QObject
{
    Q_OBJECT

    static constexpr int pastes = 100;

    QProcess m_burner;
    QProcess m_target;
    QString m_targetText;

    static QString word(int index) { return QStringLiteral("w%1 ").arg(index, 3, 10, QLatin1Char('0')); }

private Q_SLOTS:
    void initTestCase()
    {
        connect(&m_target, &QProcess::readyReadStandardOutput, this, [this] {
            while (m_target.canReadLine()) {
                const QString line = QString::fromUtf8(m_target.readLine()).chopped(1);
                if (line.startsWith(QLatin1String("text:")))
                    m_targetText = line.mid(5);
            }
        });
        // Below the load's priority, the target lags behind even where processors are plenty.
        endWithTest(m_target);
        m_target.start(QStringLiteral("nice"), {QStringLiteral("-n"), QStringLiteral("10"), QStringLiteral(PASTE_TARGET),
                                               QStringLiteral("field")});
        QVERIFY(m_target.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 20000);
        endWithTest(m_burner);
        m_burner.start(QStringLiteral(CPU_BURNER), {QStringLiteral("4")});
        QVERIFY(m_burner.waitForStarted());
    }
    void cleanupTestCase()
    {
        for (QProcess* process : {&m_burner, &m_target}) {
            process->kill();
            process->waitForFinished();
        }
    }

    void everyPasteLandsAndIsReportedAsLanded()
    {
        clearDebugLog();
        const QString userClipboard = QStringLiteral("the user's own clipboard");
        QGuiApplication::clipboard()->setText(userClipboard);
        AutoTypeService service;
        QString expected = QStringLiteral("Typed ");
        QList<int> reportedFailed;
        QList<int> clipboardNotGivenBack;
        for (int i = 0; i < pastes; ++i) {
            service.pasteText(word(i));
            expected += word(i);
            QTRY_VERIFY_WITH_TIMEOUT(debugLogCount(QStringLiteral("pasteText — clipboard restored")) +
                                             debugLogCount(QStringLiteral("pasteText: FAILED")) ==
                                         i + 1,
                                     20000);
            if (debugLogCount(QStringLiteral("pasteText: FAILED")) > reportedFailed.size())
                reportedFailed << i;
            if (QGuiApplication::clipboard()->text() != userClipboard) {
                clipboardNotGivenBack << i;
                QGuiApplication::clipboard()->setText(userClipboard);
            }
        }
        m_burner.kill();
        m_burner.waitForFinished();
        // A paste taken late still lands: give the field time to catch up.
        (void)QTest::qWaitFor([&] { return m_targetText == expected; }, 10000);
        QList<int> lost;
        int falseFailures = 0;
        for (int i = 0; i < pastes; ++i) {
            const bool landed = m_targetText.count(word(i)) == 1;
            if (!landed)
                lost << i;
            if (landed && reportedFailed.contains(i))
                ++falseFailures;
        }
        qInfo("%d pastes under load: %lld reported failed (%d of them landed), %lld lost, %lld without the "
              "clipboard given back",
              pastes, qlonglong(reportedFailed.size()), falseFailures, qlonglong(lost.size()),
              qlonglong(clipboardNotGivenBack.size()));
        QCOMPARE(falseFailures, 0);
        QCOMPARE(lost, QList<int>{});
        QCOMPARE(m_targetText, expected);
        QCOMPARE(clipboardNotGivenBack, QList<int>{});
    }
};

MURMORA_TEST_GUI_MAIN(LoadedPasteDesktopTest)
#include "LoadedPasteDesktopTest.moc"
