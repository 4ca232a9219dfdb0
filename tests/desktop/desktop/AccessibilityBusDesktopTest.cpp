#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include "log/LogFile.h"
#include "platform/FocusedTextReader.h"
#include "services/desktop/AutoTypeService.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

// Real pastes into another application's window while the accessibility bus is missing, and
// once it has come up: the check cannot be made at first, the pastes go on, and the bus is used
// as soon as it is there.
class AccessibilityBusDesktopTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_target;
    QStringList m_targetLines;

    void startTarget()
    {
        m_target = std::make_unique<QProcess>();
        connect(m_target.get(), &QProcess::readyReadStandardOutput, this, [this] {
            while (m_target->canReadLine())
                m_targetLines << QString::fromUtf8(m_target->readLine()).chopped(1);
        });
        // The target is on the session's bus all along: only this process does not find it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        m_target->setProcessEnvironment(environment);
        endWithTest(*m_target);
        m_target->start(QStringLiteral(PASTE_TARGET), {QStringLiteral("field")});
        QVERIFY(m_target->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_targetLines.contains(QStringLiteral("ready")), 10000);
    }

    static int restores() { return debugLogCount(QStringLiteral("pasteText — clipboard restored")); }

private Q_SLOTS:
    void initTestCase()
    {
        clearDebugLog();
        // libatspi takes this address before the one the display names; nothing listens there.
        qputenv("AT_SPI_BUS_ADDRESS", QFile::encodeName(QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("no-bus"))));
        FocusedTextReader::prepareSystem([](const QString& line) { logToFile(line); });
    }

    void cleanupTestCase()
    {
        if (m_target) {
            m_target->kill();
            m_target->waitForFinished();
        }
    }

    void pastesGoOnWithoutABusAndAreCheckedOnceItIsUp()
    {
        startTarget();
        QGuiApplication::clipboard()->setText(QStringLiteral("previous clip"));
        AutoTypeService service;
        service.pasteText(QStringLiteral("first "));
        QTRY_COMPARE_WITH_TIMEOUT(restores(), 1, 10000);
        service.pasteText(QStringLiteral("second "));
        QTRY_COMPARE_WITH_TIMEOUT(restores(), 2, 10000);
        QCOMPARE(debugLogCount(QStringLiteral("pasteText: unverifiable")), 2);
        QCOMPARE(m_targetLines.last(), QStringLiteral("text:Typed first second "));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("previous clip"));
        QCOMPARE(debugLogCount(QStringLiteral("Accessibility bus unavailable")), 1);

        // The session's bus, which the display names, from now on.
        qunsetenv("AT_SPI_BUS_ADDRESS");
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 10000);
        service.pasteText(QStringLiteral("third "));
        QTRY_COMPARE_WITH_TIMEOUT(restores(), 3, 10000);
        QCOMPARE(debugLogCount(QStringLiteral("pasteText: verified")), 1);
        QCOMPARE(m_targetLines.last(), QStringLiteral("text:Typed first second third "));
        QCOMPARE(debugLogCount(QStringLiteral("Accessibility bus unavailable")), 1);
    }
};

MURMORA_TEST_GUI_MAIN(AccessibilityBusDesktopTest)
#include "AccessibilityBusDesktopTest.moc"
