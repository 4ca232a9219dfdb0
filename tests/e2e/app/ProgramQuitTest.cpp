#include "ClipboardManager.h"
#include "ClosedPort.h"
#include "MurmoraProgram.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include "models/HistoryFormat.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

// Quitting the built program as the desktop session does, with a clipboard manager running: what
// the program left on the clipboard stays there after it has gone, and a model load waiting
// between its attempts does not hold the quit up.
class ProgramQuitTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ClipboardManager> m_clipboardManager;
    std::unique_ptr<MurmoraProgram> m_program;

    MurmoraProgram& program() { return *m_program; }

private Q_SLOTS:
    void init()
    {
        m_clipboardManager = std::make_unique<ClipboardManager>();
        QVERIFY2(m_clipboardManager->running(), "another program is the session's clipboard manager");
        m_program = std::make_unique<MurmoraProgram>(QStringLiteral(MURMORA_BINARY));
        // Nothing outside this machine is asked: the hub and the update site refuse at once.
        program().setSetting(QStringLiteral("modelHubEndpointBase"), closedPortUrl().toString());
        program().setSetting(QStringLiteral("updateSiteEndpointBase"), closedPortUrl().toString());
    }

    void cleanup()
    {
        m_program.reset();
        m_clipboardManager.reset();
    }

    // The re-paste with no text field focused leaves the last dictation on the clipboard.
    void theClipboardOutlivesTheProgram()
    {
        TranscriptionEntry entry;
        entry.originalText = entry.cleanedText = QStringLiteral("left for the user to paste");
        program().setSetting(QStringLiteral("transcriptionHistory"), HistoryFormat::encode({entry}));
        QVERIFY(program().start());
        QVERIFY2(program().waitForLog(QStringLiteral("Services initialized, hotkey registered"), 30000),
                 qPrintable(program().diagnostics()));

        QVERIFY(runXdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+super+v")}));
        QVERIFY2(program().waitForLog(QStringLiteral("pasteText — clipboard restored"), 10000),
                 qPrintable(program().diagnostics()));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), entry.cleanedText);

        QVERIFY(program().stop());
        QCOMPARE(m_clipboardManager->saves(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), entry.cleanedText);
    }

    // No model and a hub that refuses: the first attempt fails and the load pauses 5 s.
    void aQuitDuringTheLoadsPauseEndsAtOnce()
    {
        QVERIFY(program().start());
        QVERIFY2(program().waitForLog(QStringLiteral("Retrying model load in 5s..."), 60000),
                 qPrintable(program().diagnostics()));
        QElapsedTimer quitting;
        quitting.start();
        QVERIFY(program().stop());
        const qint64 took = quitting.elapsed();
        qInfo("quit took %lld ms", took);
        // Well within the 5 s pause, with room for a loaded machine.
        QVERIFY2(took < 2000, qPrintable(QStringLiteral("quit took %1 ms").arg(took)));
    }
};

MURMORA_TEST_GUI_MAIN(ProgramQuitTest)
#include "ProgramQuitTest.moc"
