#include "log/LogFile.h"

#include "StoredFileShapes.h"
#include "TestEnvironment.h"
#include "platform/XdgPlaces.h"

#include <QDir>

#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent>

namespace {

QByteArray readLog()
{
    QFile file(logFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QRegularExpression kEntry(QStringLiteral(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\] (.*)$)"));

}  // namespace

class LogFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A log left by an earlier run, in a folder open to every local user, as a default umask makes
    // them; then the run's first use of the log.
    void initTestCase()
    {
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

private:
    QList<int> m_startModes;  // the state folder, the log's folder and the log after the first use
};

MURMORA_TEST_MAIN(LogFileTest)
#include "LogFileTest.moc"
