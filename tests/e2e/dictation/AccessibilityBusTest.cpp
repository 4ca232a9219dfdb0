#include "EndsWithTest.h"
#include "DictationFixture.h"
#include "SpokenAudio.h"
#include "TestEnvironment.h"
#include "TextFieldWindow.h"
#include "XdotoolRunner.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// The built program on a desktop whose accessibility bus is missing from the start, or goes away
// between two dictations: the dictations still arrive, unchecked, one log line says why, and the
// program keeps running until it is told to quit.
namespace {

const QString kSpoken = QStringLiteral("hello mary comma how are you question mark");

}  // namespace

class AccessibilityBusTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<FakeModelHub> m_hub;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<MurmoraProgram> m_program;
    std::unique_ptr<TextFieldWindow> m_window;

    MurmoraProgram& program() { return *m_program; }

    // Where the program looks for the accessibility bus (libatspi takes it before the display's).
    QString busAddress() const { return QStringLiteral("unix:path=") + m_folder.filePath(QStringLiteral("a11y-bus")); }

    // A bus of this test's own at that address, as the session's accessibility bus is set up.
    void startBus()
    {
        QFile config(m_folder.filePath(QStringLiteral("a11y-bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<busconfig><type>accessibility</type><listen>%1</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(busAddress())
                         .toUtf8());
        config.close();
        m_bus = std::make_unique<QProcess>();
        endWithTest(*m_bus);
        m_bus->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                                                     QStringLiteral("--config-file=") + config.fileName()});
        QVERIFY(m_bus->waitForStarted());
        QVERIFY(waitUntil([this] { return m_bus->canReadLine(); }, 10000));
    }

    // The program with its model loaded; then the other application's window takes the focus.
    // The program looks for the bus at busAddress(), or where the session says with `sessionBus`.
    void startProgram(bool sessionBus = false)
    {
        m_program = std::make_unique<MurmoraProgram>(QStringLiteral(MURMORA_BINARY));
        pointAtHub(program(), *m_hub);
        if (!sessionBus)
            program().setEnvironment(QStringLiteral("AT_SPI_BUS_ADDRESS"), busAddress());
        QVERIFY(program().start());
        QVERIFY2(waitForSetup(program()), qPrintable(program().diagnostics()));
        m_window = std::make_unique<TextFieldWindow>(QStringLiteral(DICTATION_TARGET));
        QVERIFY(m_window->start());
    }

    // The `dictation`th push-to-talk dictation of the run; what the test model makes of the
    // words varies on a loaded machine, that they arrive does not.
    void dictate(int dictation)
    {
        const QString before = m_window->text();
        const auto speech = spoken::synthesise(kSpoken);
        QVERIFY(speech);
        QVERIFY(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        QVERIFY2(program().waitForLog(QStringLiteral("Starting recording — device: "), 10000, dictation),
                 qPrintable(program().diagnostics()));
        QVERIFY(spoken::playIntoMicrophone(*speech));
        QVERIFY(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
        QVERIFY2(program().waitForLog(QStringLiteral("SESSION: stop→pasted "), 30000, dictation),
                 qPrintable(program().diagnostics()));
        QVERIFY2(waitUntil([&] { return m_window->text().size() > before.size(); }, 10000),
                 qPrintable(program().diagnostics()));
        // The check is over, and the user's clipboard is back.
        QVERIFY2(program().waitForLog(QStringLiteral("pasteText — clipboard restored"), 10000, dictation),
                 qPrintable(program().diagnostics()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        serveTheSpeechTestModel(m_hub);
    }

    void cleanup()
    {
        const bool ended = endDictationTest(m_program, m_window);
        if (m_bus) {
            m_bus->kill();
            m_bus->waitForFinished();
            m_bus.reset();
        }
        QVERIFY(ended);
    }

    // The first paste comes at once after the start: the bus was connected at the start, so it
    // is checked as well as any later one.
    void theFirstPasteIsChecked()
    {
        STEP(startProgram(true));
        STEP(dictate(1));
        QCOMPARE(program().logLinesStartingWith(QStringLiteral("pasteText: ")),
                 QStringList{QStringLiteral("pasteText: verified")});
    }

    void pastesGoOnWithoutAnAccessibilityBus()
    {
        STEP(startProgram());
        STEP(dictate(1));
        STEP(dictate(2));
        QVERIFY(program().isRunning());
        QCOMPARE(program().logCount(QStringLiteral("pasteText: unverifiable")), 2);
        QCOMPARE(program().logCount(QStringLiteral("Accessibility bus unavailable")), 1);
    }

    void pastesGoOnWhenTheAccessibilityBusGoesAway()
    {
        STEP(startBus());
        STEP(startProgram());
        STEP(dictate(1));
        m_bus->kill();
        QVERIFY(m_bus->waitForFinished());
        STEP(dictate(2));
        QVERIFY(program().isRunning());
        QCOMPARE(program().logCount(QStringLiteral("Accessibility bus unavailable")), 0);
        QCOMPARE(program().logCount(QStringLiteral("Accessibility bus lost")), 1);
    }
};

MURMORA_TEST_GUI_MAIN(AccessibilityBusTest)
#include "AccessibilityBusTest.moc"
