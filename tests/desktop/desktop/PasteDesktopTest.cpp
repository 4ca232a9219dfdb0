#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"
#include "XdotoolRunner.h"

#include "platform/FocusedTextReader.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/XcbSelectionReader.h"
#include "services/desktop/AutoTypeService.h"
#include "services/desktop/HotkeyService.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <utility>
#include <vector>

namespace {

// X selection targets with their bytes, as another application offers them.
using Targets = std::vector<std::pair<QByteArray, QByteArray>>;

QByteArray pngImage()
{
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The clipboard as another application reads it over X, while this thread serves it.
ClipboardContents clipboardSeenFromOutside(qsizetype sizeLimit = QtPasteboard::saveSizeLimit)
{
    QFuture<ClipboardContents> read = QtConcurrent::run([sizeLimit] {
        return XcbSelectionReader::read("CLIPBOARD", std::chrono::seconds(10), sizeLimit);
    });
    (void)QTest::qWaitFor([&read] { return read.isFinished(); }, 15000);
    return read.isFinished() ? read.result() : ClipboardContents{{}, QStringLiteral("test: no answer")};
}

QString describe(const ClipboardContents& contents)
{
    QStringList formats;
    for (const auto& [format, bytes] : contents.formats)
        formats << QStringLiteral("%1 (%2 bytes)").arg(format).arg(bytes.size());
    return formats.join(QStringLiteral(", ")) + QStringLiteral(" unsaved: ") + contents.unsaved;
}

}  // namespace

// A real paste into another application's window, checked through AT-SPI.
class PasteDesktopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QProcess> m_target;
    QStringList m_targetLines;
    std::unique_ptr<QProcess> m_clipboardOwner;
    QTemporaryDir m_fixtures;

    // Another application that has copied `targets` and owns the clipboard.
    void startClipboardOwner(const Targets& targets)
    {
        QStringList arguments;
        for (const auto& [target, bytes] : targets) {
            QFile file(m_fixtures.filePath(QString::number(arguments.size())));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            arguments << QString::fromLatin1(target) << file.fileName();
        }
        m_clipboardOwner = std::make_unique<QProcess>();
        endWithTest(*m_clipboardOwner);
        m_clipboardOwner->start(QStringLiteral(CLIPBOARD_OWNER), arguments);
        QVERIFY(m_clipboardOwner->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_clipboardOwner->canReadLine(), 10000);
        QCOMPARE(m_clipboardOwner->readLine(), QByteArray("ready\n"));
    }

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
        for (std::unique_ptr<QProcess>* process : {&m_target, &m_clipboardOwner}) {
            if (*process) {
                (*process)->kill();
                (*process)->waitForFinished();
                process->reset();
            }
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

    // A button takes no text: the check cannot tell, but nobody fetched the text, so it is left
    // on the clipboard for a manual paste instead of being called landed.
    void focusedButtonLeavesTheTextForManualPaste()
    {
        startTarget(QStringLiteral("button"));
        QGuiApplication::clipboard()->setText(QStringLiteral("previous clip"));
        AutoTypeService service;
        service.pasteText(QStringLiteral("nowhere to go "));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogLines().contains(QStringLiteral("pasteText: FAILED (clipboard left for manual paste)")),
                                 10000);
        QVERIFY(debugLogLines().contains(QStringLiteral("pasteText: unverifiable")));
        QVERIFY(!debugLogLines().contains(QStringLiteral("pasteText — clipboard restored")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("nowhere to go "));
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
        QTRY_VERIFY_WITH_TIMEOUT(debugLogLines().contains(QStringLiteral("pasteText: FAILED (clipboard left for manual paste)")),
                                 10000);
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

    // What another application copied comes back after the paste, target by target and byte for
    // byte (Qt may offer more names for the same text besides).
    void everyFormatOfTheClipboardComesBack_data()
    {
        QTest::addColumn<Targets>("copied");
        QTest::newRow("image") << Targets{{"image/png", pngImage()}};
        QTest::newRow("html only") << Targets{{"text/html", "<p>Hello <b>world</b></p>"}};
        QTest::newRow("file list") << Targets{{"x-special/gnome-copied-files", "copy\nfile:///tmp/a%20b.txt"},
                                              {"text/uri-list", "file:///tmp/a%20b.txt\r\n"},
                                              {"UTF8_STRING", "/tmp/a b.txt"}};
    }
    void everyFormatOfTheClipboardComesBack()
    {
        QFETCH(Targets, copied);
        startTarget(QStringLiteral("field"));
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 10000);
        startClipboardOwner(copied);
        AutoTypeService service;
        service.pasteText(QStringLiteral("over it "));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogLines().contains(QStringLiteral("pasteText — clipboard restored")), 10000);
        QCOMPARE(m_targetLines.last(), QStringLiteral("text:Typed over it "));

        const ClipboardContents seen = clipboardSeenFromOutside();
        for (const auto& [target, bytes] : copied) {
            const QString format = target == "UTF8_STRING" ? QStringLiteral("text/plain") : QString::fromLatin1(target);
            const bool back = std::find(seen.formats.begin(), seen.formats.end(), std::pair(format, bytes)) !=
                              seen.formats.end();
            QVERIFY2(back, qPrintable(QStringLiteral("%1 missing; the clipboard holds %2").arg(format, describe(seen))));
        }
    }

    // The application that owns the clipboard hangs: the paste goes ahead after a short wait that
    // leaves the interface running, and one line says the clipboard could not be saved.
    void hungClipboardOwnerDoesNotStallThePaste()
    {
        startTarget(QStringLiteral("field"));
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 10000);
        startClipboardOwner({{"UTF8_STRING", "the user's words"}});
        ::kill(pid_t(m_clipboardOwner->processId()), SIGSTOP);
        AutoTypeService service;
        QElapsedTimer sinceBeat;
        qint64 longestGap = 0;
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, this, [&] { longestGap = std::max(longestGap, sinceBeat.restart()); });
        sinceBeat.start();
        heartbeat.start(10);
        service.pasteText(QStringLiteral("while it hangs "));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogCount(QStringLiteral("pasteText — clipboard restored")) +
                                         debugLogCount(QStringLiteral("pasteText: FAILED")) ==
                                     1,
                                 30000);
        heartbeat.stop();
        ::kill(pid_t(m_clipboardOwner->processId()), SIGCONT);
        qInfo("longest main-thread gap while the clipboard's owner was stopped: %lld ms", qlonglong(longestGap));
        QCOMPARE(m_targetLines.last(), QStringLiteral("text:Typed while it hangs "));
        QCOMPARE(debugLogCount(QStringLiteral("pasteText: clipboard not saved — its owner did not answer within 500 ms")), 1);
        QVERIFY(debugLogLines().contains(QStringLiteral("pasteText — clipboard restored")));
        // The wait for the owner runs off the interface thread. Asking the stopped owner from the
        // interface thread would hold it for Qt's 5 s per request (10 s per paste, as measured);
        // a busy machine alone was seen to leave gaps of half a second.
        QVERIFY2(longestGap < 2000, qPrintable(QStringLiteral("%1 ms").arg(longestGap)));
    }

    // The read gives up above its size limit.
    void clipboardSaveIsBoundedInSize()
    {
        startClipboardOwner({{"image/png", QByteArray(5000, 'x')}, {"text/html", "<i>small</i>"}});
        const ClipboardContents bounded = clipboardSeenFromOutside(4096);
        QCOMPARE(bounded.unsaved, QStringLiteral("it holds more than 4096 bytes"));
        QVERIFY(bounded.formats.empty());
    }

    // A large clipboard, sent in pieces (INCR) of 1 MiB: the program's save takes it whole within its
    // 500 ms, or gives it up then with one line saying so; either way the paste goes ahead, and a
    // saved clipboard comes back byte for byte. How long the save took is the time from the paste
    // to its shortcut as the X server stamped it (the monotonic clock under Xvfb).
    void largeClipboardIsSavedOrGivenUpInTime_data()
    {
        QTest::addColumn<int>("mebibytes");
        QTest::newRow("3 MiB") << 3;
        QTest::newRow("20 MiB") << 20;
    }
    void largeClipboardIsSavedOrGivenUpInTime()
    {
        QFETCH(int, mebibytes);
        startTarget(QStringLiteral("field"));
        QTRY_VERIFY_WITH_TIMEOUT(FocusedTextReader::system().focusedText().has_value(), 10000);
        QByteArray large(mebibytes * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(large.data()), large.size() / 4);
        startClipboardOwner({{"image/png", large}});
        AutoTypeService service;
        const auto started = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
        service.pasteText(QStringLiteral("past a large clipboard "));
        QTRY_VERIFY_WITH_TIMEOUT(debugLogCount(QStringLiteral("pasteText — clipboard restored")) +
                                         debugLogCount(QStringLiteral("pasteText: FAILED")) ==
                                     1,
                                 30000);
        QVERIFY(debugLogLines().contains(QStringLiteral("pasteText: verified")));
        QCOMPARE(m_targetLines.last(), QStringLiteral("text:Typed past a large clipboard "));

        const bool gaveUp = debugLogLines().contains(
            QStringLiteral("pasteText: clipboard not saved — its owner did not answer within %1 ms")
                .arg(QtPasteboard::saveTimeLimitMs));
        const auto shortcut = std::find_if(m_targetLines.cbegin(), m_targetLines.cend(),
                                           [](const QString& line) { return line.startsWith(QLatin1String("paste:")); });
        QVERIFY(shortcut != m_targetLines.cend());
        const qint64 savedFor = qint32(quint32(shortcut->section(QLatin1Char(':'), 1, 1).toULongLong()) - quint32(started));
        qInfo("the save %s after %lld ms", gaveUp ? "gave up" : "took the whole clipboard", qlonglong(savedFor));
        // Given up never before its time: measured from before the save began to after it ended.
        if (gaveUp && std::abs(savedFor) < 600000)
            QVERIFY2(savedFor >= QtPasteboard::saveTimeLimitMs, qPrintable(QStringLiteral("%1 ms").arg(savedFor)));
        if (!gaveUp)
            QVERIFY(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")) == large);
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
