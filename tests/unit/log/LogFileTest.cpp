#include "app/LogFile.h"

#include "TestEnvironment.h"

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
    void init() { QFile::remove(logFilePath()); }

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
};

MURMORA_TEST_MAIN(LogFileTest)
#include "LogFileTest.moc"
