#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include "platform/FocusedTextReader.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/XcbSelectionReader.h"
#include "services/desktop/AutoTypeService.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <memory>

namespace {

#ifdef GTK_PASTE_TARGET
const QString gtkPasteTarget = QStringLiteral(GTK_PASTE_TARGET);
#else
const QString gtkPasteTarget;  // built without GTK 3's headers
#endif

const QString userClipboard = QStringLiteral("the user's words");
const QString dictated = QStringLiteral("dictated words ");

// The clipboard's text as another application reads it over X, while this thread serves it.
QByteArray clipboardTextSeenFromOutside()
{
    QFuture<ClipboardContents> read = QtConcurrent::run([] {
        return XcbSelectionReader::read("CLIPBOARD", std::chrono::seconds(10), QtPasteboard::saveSizeLimit);
    });
    (void)QTest::qWaitFor([&read] { return read.isFinished(); }, 15000);
    if (!read.isFinished())
        return "test: no answer";
    const ClipboardContents seen = read.result();
    const auto text = std::find_if(seen.formats.begin(), seen.formats.end(),
                                   [](const auto& format) { return format.first == QLatin1String("text/plain"); });
    return text == seen.formats.end() ? QByteArray("test: no text/plain") : text->second;
}

// The process whose window holds the X input focus, where the paste's keystroke goes.
qint64 focusedWindowPid()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus"), QStringLiteral("getwindowpid")});
    xdotool.waitForFinished();
    return xdotool.readAllStandardOutput().trimmed().toLongLong();
}

}  // namespace

// The paste into the kinds of application a user pastes into. A Qt and a GTK text field take
// the text, the check sees it land, and what the user had copied in a GTK program (as in gedit)
// is on the clipboard again afterwards. A terminal takes no Ctrl+V paste (it passes the key on
// to its shell): the paste is reported failed and the text left on the clipboard to paste by hand.
class PasteTargetsDesktopTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_files;
    std::unique_ptr<QProcess> m_clipboardOwner;
    std::unique_ptr<QProcess> m_target;
    QStringList m_ownerLines;
    QStringList m_targetLines;

    // A program started for the test; its stdout lines go to `lines` when given.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments, QStringList* lines)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (lines) {
            connect(process.get(), &QProcess::readyReadStandardOutput, this, [process = process.get(), lines] {
                while (process->canReadLine())
                    *lines << QString::fromUtf8(process->readLine()).chopped(1);
            });
        }
        endWithTest(*process);
        process->start(program, arguments);
        return process;
    }

private Q_SLOTS:
    void init() { clearDebugLog(); }
    void cleanup()
    {
        for (std::unique_ptr<QProcess>* process : {&m_target, &m_clipboardOwner}) {
            if (*process) {
                (*process)->kill();
                (*process)->waitForFinished();
                process->reset();
            }
        }
        m_ownerLines.clear();
        m_targetLines.clear();
    }

    void pasteIntoEveryKindOfTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("lands");
        QTest::newRow("Qt field") << QStringLiteral("qt") << true;
        QTest::newRow("GTK field of the program the user copied in") << QStringLiteral("gtk") << true;
        QTest::newRow("terminal") << QStringLiteral("terminal") << false;
    }
    void pasteIntoEveryKindOfTarget()
    {
        QFETCH(QString, target);
        QFETCH(bool, lands);
        if (gtkPasteTarget.isEmpty())
            QSKIP("built without GTK 3's headers");
        if (target == QLatin1String("terminal")) {
            if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
                QSKIP("xterm is not installed");
            if (qEnvironmentVariable("HEADLESS_WM") == QLatin1String("none"))
                QSKIP("no window manager gives the terminal the focus");
        }

        // The user has copied in a GTK program: the target itself, or one whose button has the focus.
        const QStringList copy{QStringLiteral("--copy"), userClipboard};
        if (target == QLatin1String("gtk"))
            m_target = start(gtkPasteTarget, QStringList{QStringLiteral("field")} + copy, &m_targetLines);
        else
            m_clipboardOwner = start(gtkPasteTarget, QStringList{QStringLiteral("button")} + copy, &m_ownerLines);
        const QStringList& copierLines = m_clipboardOwner ? m_ownerLines : m_targetLines;
        QTRY_VERIFY_WITH_TIMEOUT(copierLines.contains(QStringLiteral("copied")), 10000);
        QCOMPARE(clipboardTextSeenFromOutside(), userClipboard.toUtf8());

        // The terminal's shell records what the keyboard sends it; Ctrl+V is the byte 0x16.
        const QString typed = m_files.filePath(QStringLiteral("typed"));
        const QString shellReady = m_files.filePath(QStringLiteral("ready"));
        if (target == QLatin1String("qt")) {
            m_target = start(QStringLiteral(PASTE_TARGET), {QStringLiteral("field")}, &m_targetLines);
        } else if (target == QLatin1String("terminal")) {
            m_target = start(QStringLiteral("xterm"),
                             {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("stty raw -echo; : > '%1'; head -c 1 > '%2'; sleep 600")
                                  .arg(shellReady, typed)},
                             nullptr);
        }
        if (lands) {
            QTRY_VERIFY_WITH_TIMEOUT(m_targetLines.contains(QStringLiteral("ready")), 10000);
            // The check reads the field through the accessibility bus: wait until it sees this one.
            QTRY_COMPARE_WITH_TIMEOUT(FocusedTextReader::system().focusedText().value_or(FocusedText{}).value,
                                      QStringLiteral("Typed "), 10000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(shellReady), 10000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(focusedWindowPid(), m_target->processId(), 10000);

        AutoTypeService service;
        service.pasteText(dictated);
        QTRY_VERIFY_WITH_TIMEOUT(debugLogCount(QStringLiteral("pasteText — clipboard restored")) +
                                         debugLogCount(QStringLiteral("pasteText: FAILED")) ==
                                     1,
                                 AutoTypeService::fetchWaitLimitMs + 10000);
        if (lands) {
            QVERIFY2(debugLogLines().contains(QStringLiteral("pasteText: verified")), qPrintable(debugLogText()));
            QVERIFY(debugLogLines().contains(QStringLiteral("pasteText — clipboard restored")));
            QTRY_COMPARE(m_targetLines.filter(QStringLiteral("text:")).last(), QStringLiteral("text:Typed ") + dictated);
            QCOMPARE(clipboardTextSeenFromOutside(), userClipboard.toUtf8());
        } else {
            QVERIFY(debugLogLines().contains(QStringLiteral("pasteText: FAILED (clipboard left for manual paste)")));
            QTRY_COMPARE(QFile(typed).size(), 1);
            QFile keys(typed);
            QVERIFY(keys.open(QIODevice::ReadOnly));
            QCOMPARE(keys.readAll(), QByteArray("\x16"));
            QCOMPARE(clipboardTextSeenFromOutside(), dictated.toUtf8());
        }
    }
};

MURMORA_TEST_GUI_MAIN(PasteTargetsDesktopTest)
#include "PasteTargetsDesktopTest.moc"
