#include "log/LogFile.h"

#include "ImmutableFolder.h"
#include "StoredFileShapes.h"
#include "TestEnvironment.h"
#include "platform/XdgPlaces.h"

#include <QDir>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QtConcurrent>

#include <csignal>
#include <cstdio>

namespace {

QByteArray readLog()
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QRegularExpression kEntry(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\] (.*)$)"));

// The log's messages, time stamps cut off.
QStringList logMessagesOf(const QByteArray& log)
{
    QStringList messages;
    for (const QByteArray& line : log.split('\n'))
        if (const auto match = kEntry.match(QString::fromUtf8(line)); match.hasMatch())
            messages << match.captured(1);
    return messages;
}

// What was kept aside of things found in the log's place.
QStringList keptAside()
{
    return QDir(XdgPlaces::appStateDir())
        .entryList({QStringLiteral("debug.log.unusable-*")}, QDir::AllEntries | QDir::System | QDir::Hidden);
}

enum class LogShape { fifo, folder, linkToFile };

}  // namespace

Q_DECLARE_METATYPE(LogShape)

class LogFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A log left by an earlier run, in a folder open to every local user, as a default umask makes
    // them; then the run's first use of the log.
    void initTestCase()
    {
        // A test that releases a blocked writer of a FIFO leaves it no reader: its write must
        // fail, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        ::umask(022);
        const QString folder = XdgPlaces::appStateDir();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(setMode(XdgPlaces::stateHome(), 0755));
        QVERIFY(setMode(folder, 0755));
        QFile earlier(folder + QStringLiteral("/debug.log"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("[2026-01-01 00:00:00 +0000] earlier run\n");
        earlier.close();
        QVERIFY(setMode(earlier.fileName(), 0644));

        (void)logFilePath();
        m_startModes = {modeOf(XdgPlaces::stateHome()), modeOf(folder), modeOf(earlier.fileName())};
    }

    void init() { QFile::remove(logFilePath()); }

    void cleanup()
    {
        const QStringList found = keptAside() << QStringLiteral("debug.log");
        for (const QString& name : found) {
            const QString path = XdgPlaces::appStateDir() + u'/' + name;
            if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }

    // The log holds dictated text and the account's e-mail address: it is the owner's alone from
    // the start of a run, and so is every new one; the shared state folder keeps its mode.
    void theLogIsTheOwnersAlone()
    {
        QCOMPARE(m_startModes, (QList<int>{0755, 0700, 0600}));
        logToFile(QStringLiteral("new file"));
        QCOMPARE(modeOf(logFilePath()), 0600);
    }

    void pathIsInTheStateFolder()
    {
        QCOMPARE(logFilePath(), qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/Murmora/debug.log"));
    }

    void entryFormat_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("plain") << QStringLiteral("App init called") << QStringList{QStringLiteral("App init called")};
        QTest::newRow("empty") << QString() << QStringList{QString()};
        QTest::newRow("embedded line feed") << QStringLiteral("first\nsecond")
                                            << QStringList{QStringLiteral("first"), QStringLiteral("second")};
        QTest::newRow("unicode kept") << QStringLiteral("नमस्ते ⟳") << QStringList{QStringLiteral("नमस्ते ⟳")};
    }

    void entryFormat()
    {
        QFETCH(QString, message);
        QFETCH(QStringList, lines);
        logToFile(message);
        const QString text = QString::fromUtf8(readLog());
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        const QStringList fileLines = text.chopped(1).split(QLatin1Char('\n'));
        QCOMPARE(fileLines.size(), lines.size());
        const auto match = kEntry.match(fileLines.first());
        QVERIFY2(match.hasMatch(), qPrintable(fileLines.first()));
        QCOMPARE(match.captured(1), lines.first());
        // Continuation lines carry no time prefix.
        QCOMPARE(fileLines.mid(1), lines.mid(1));
    }

    void deletedFileIsCreatedAgainWithOnlyTheNewEntry()
    {
        logToFile(QStringLiteral("one"));
        QFile::remove(logFilePath());
        logToFile(QStringLiteral("two"));
        const QList<QByteArray> lines = readLog().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith("] two"));
    }

    void concurrentEntriesStayWhole()
    {
        QList<int> ids(400);
        std::iota(ids.begin(), ids.end(), 0);
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        QtConcurrent::blockingMap(&pool, ids, [](int i) {
            logToFile(QStringLiteral("entry %1 ").arg(i) + QString(200, QLatin1Char('x')));
        });
        const QList<QByteArray> lines = readLog().split('\n');
        QCOMPARE(lines.size(), ids.size() + 1);  // the last split piece is the empty tail
        QSet<int> seen;
        for (const QByteArray& line : lines.first(ids.size())) {
            const auto match = kEntry.match(QString::fromUtf8(line));
            QVERIFY2(match.hasMatch(), line.constData());
            const QStringList words = match.captured(1).split(QLatin1Char(' '));
            QCOMPARE(words.size(), 3);
            QCOMPARE(words[2], QString(200, QLatin1Char('x')));
            seen.insert(words[1].toInt());
        }
        QCOMPARE(seen.size(), ids.size());
    }

    // Whatever is found in the log's place, an entry never waits for it: only a regular file is
    // appended to. Anything else is kept under another name (a link itself, never what it leads
    // to), and a new log starts with a line saying so.
    void whateverTakesTheLogsPlaceIsMovedAside_data()
    {
        QTest::addColumn<LogShape>("shape");
        QTest::addColumn<QString>("found");
        QTest::newRow("FIFO") << LogShape::fifo << QStringLiteral("a FIFO");
        QTest::newRow("folder") << LogShape::folder << QStringLiteral("a folder");
        QTest::newRow("symbolic link to a file") << LogShape::linkToFile << QStringLiteral("a symbolic link");
    }
    void whateverTakesTheLogsPlaceIsMovedAside()
    {
        QFETCH(LogShape, shape);
        QFETCH(QString, found);
        const QString path = logFilePath();
        const QString elsewhere = XdgPlaces::stateHome() + QStringLiteral("/elsewhere.log");
        switch (shape) {
        case LogShape::fifo:
            QVERIFY(makeFifo(path));
            break;
        case LogShape::folder:
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
            break;
        case LogShape::linkToFile: {
            QFile target(elsewhere);
            QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
            target.write("someone else's\n");
            target.close();
            QVERIFY(makeSymlink(elsewhere, path));
            break;
        }
        }

        const bool ended = finishesWithin(std::chrono::seconds(10), [] { logToFile(QStringLiteral("after")); }, {path});
        QVERIFY2(ended, "logging did not end within 10 s");
        QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        const QStringList aside = keptAside();
        QCOMPARE(aside.size(), 1);
        QCOMPARE(logMessagesOf(readLog()),
                 (QStringList{QStringLiteral("Log file was ") + found + QStringLiteral(", not a regular file; kept as ")
                                  + XdgPlaces::appStateDir() + u'/' + aside.first(),
                              QStringLiteral("after")}));
        if (shape == LogShape::linkToFile) {
            QFile target(elsewhere);
            QVERIFY(target.open(QIODevice::ReadOnly));
            QCOMPARE(target.readAll(), QByteArray("someone else's\n"));
        }
    }

    // Last, as it ends logging for the run: what cannot be moved aside turns the log off, with one
    // line on standard error saying why; no entry waits for it.
    void aLogThatCannotBeMovedAsideTurnsLoggingOff()
    {
        const QString path = logFilePath();
        QVERIFY(makeFifo(path));
        // The super-user ignores permission bits; anyone else is stopped by a folder without write access.
        const QString folder = XdgPlaces::appStateDir();
        const bool immutable = setImmutable(folder, true);
        if (!immutable && (::geteuid() == 0 || !setMode(folder, 0500)))
            QSKIP("the log's folder cannot be locked here");
        QTemporaryFile capture;
        QVERIFY(capture.open());
        std::fflush(stderr);
        const int savedStderr = ::dup(STDERR_FILENO);
        ::dup2(capture.handle(), STDERR_FILENO);
        const bool ended = finishesWithin(std::chrono::seconds(10), [] {
            logToFile(QStringLiteral("one"));
            logToFile(QStringLiteral("two"));
        }, {path});
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        QVERIFY(immutable ? setImmutable(folder, false) : setMode(folder, 0700));
        QVERIFY2(ended, "logging did not end within 10 s");

        capture.seek(0);
        const QByteArray said = capture.readAll();
        QCOMPARE(said.count('\n'), 1);
        QVERIFY2(said.startsWith("Murmora: logging is off for this run: " + QFile::encodeName(path) + " is a FIFO"),
                 said.constData());
        // Off for the rest of the run, also once a log could be written again.
        QFile::remove(path);
        logToFile(QStringLiteral("three"));
        QVERIFY(!QFile::exists(path));
    }

private:
    QList<int> m_startModes;  // the state folder, the log's folder and the log after the first use
};

MURMORA_TEST_MAIN(LogFileTest)
#include "LogFileTest.moc"
