#include "log/LogFile.h"

#include "StoredFileShapes.h"
#include "TestEnvironment.h"
#include "platform/XdgPlaces.h"

#include <QDir>
#include <QFile>

// The log's first use in a run, with a symbolic link left in its place to a file of the user's
// own that others may read: what the link leads to is neither tightened nor written to. A process
// of its own, as the log's path and first tightening are made once a run.
class LogFileLinkAtStartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLinksTargetKeepsItsModeAndContent()
    {
        ::umask(022);
        const QString folder = XdgPlaces::appStateDir();
        QVERIFY(QDir().mkpath(folder));
        const QString target = XdgPlaces::stateHome() + QStringLiteral("/notes.txt");
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's notes\n");
        file.close();
        QVERIFY(setMode(target, 0644));
        QVERIFY(makeSymlink(target, folder + QStringLiteral("/debug.log")));

        logToFile(QStringLiteral("first entry"));

        QCOMPARE(modeOf(target), 0644);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's notes\n"));
        const QStringList aside = QDir(folder).entryList({QStringLiteral("debug.log.unusable-*")}, QDir::AllEntries | QDir::System);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QFileInfo(folder + u'/' + aside.first()).isSymLink());
        QVERIFY(QFileInfo(logFilePath()).isFile() && !QFileInfo(logFilePath()).isSymLink());
        QCOMPARE(modeOf(logFilePath()), 0600);
    }
};

MURMORA_TEST_MAIN(LogFileLinkAtStartTest)
#include "LogFileLinkAtStartTest.moc"
