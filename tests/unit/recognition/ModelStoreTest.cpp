#include "EndsWithTest.h"
#include "DebugLogLines.h"
#include "ModelLockHolder.h"
#include "StoredFileShapes.h"
#include "TestEnvironment.h"

#include "log/LogFile.h"
#include "platform/XdgPlaces.h"
#include "services/recognition/FileDigest.h"
#include "services/recognition/LegacyModelMigration.h"
#include "services/recognition/ModelFolderLock.h"
#include "services/recognition/ModelManifest.h"
#include "services/recognition/ModelStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QtConcurrent>

#include <atomic>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A lock file's lines as QLockFile writes them: process number, program, host (then host id and
// boot id, when given).
QByteArray lockNaming(qint64 pid, const QByteArray& program, const QByteArray& host = QSysInfo::machineHostName().toUtf8(),
                      const QByteArray& ids = {})
{
    return QByteArray::number(pid) + '\n' + program + '\n' + host + '\n' + ids;
}

// The first line of the lock file at path: the number of the process holding it.
qint64 lockHolderOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : -1;
}

// The manifest a download writes for a file of `size` bytes.
QByteArray manifestOf(const QString& file, qint64 size)
{
    return QJsonDocument(QJsonObject{{"repository", "owner/repo"}, {"file", file}, {"size", double(size)},
                                     {"sha256", QString(64, 'a')}})
        .toJson();
}

}  // namespace

class ModelStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before anything touches the store, so the first use sees the old folder.
    void initTestCase()
    {
        writeFile(XdgPlaces::home() + "/Documents/huggingface/models/a/b/ggml-base.bin", "old model");
        // An earlier run's store, made under a umask that left it open to others, with a link to
        // a file outside it.
        const QString base = qEnvironmentVariable("XDG_DATA_HOME") + "/Murmora/models";
        writeFile(base + "/notes.txt");
        writeFile(XdgPlaces::home() + "/outside.txt");
        QVERIFY(setMode(base, 0777) && setMode(base + "/notes.txt", 0666) && setMode(XdgPlaces::home() + "/outside.txt", 0644));
        QVERIFY(makeSymlink(XdgPlaces::home() + "/outside.txt", base + "/link"));
    }

    void firstUseCreatesTheStoreAndMovesTheOldFolder()
    {
        const QString base = qEnvironmentVariable("XDG_DATA_HOME") + "/Murmora/models";
        QCOMPARE(ModelStore::modelBase(), base);
        QCOMPARE(ModelStore::hubFolder(), base + "/huggingface");
        QVERIFY(!QFileInfo::exists(XdgPlaces::home() + "/Documents/huggingface"));
        QFile moved(base + "/huggingface/models/a/b/ggml-base.bin");
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), QByteArray("old model"));
        QVERIFY(debugLogText().contains("Migrated Whisper models: Documents/huggingface → App Support\n"));

        // Tightened at the first use, the moved folder included; a link is not followed.
        for (const QString& folder : {base, base + "/huggingface", base + "/huggingface/models",
                                      base + "/huggingface/models/a", base + "/huggingface/models/a/b"})
            QVERIFY2(modeOf(folder) == 0700, qPrintable(folder + QString::number(modeOf(folder), 8)));
        QCOMPARE(modeOf(base + "/notes.txt"), 0600);
        QCOMPARE(modeOf(base + "/huggingface/models/a/b/ggml-base.bin"), 0600);
        QCOMPARE(modeOf(XdgPlaces::home() + "/outside.txt"), 0644);
    }

    void variantNamesAndFiles_data()
    {
        QTest::addColumn<WhisperModelSize>("size");
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("file");
        QTest::newRow("tiny") << WhisperModelSize::tiny << "openai_whisper-tiny" << "ggml-tiny.bin";
        QTest::newRow("base") << WhisperModelSize::base << "openai_whisper-base" << "ggml-base.bin";
        QTest::newRow("small") << WhisperModelSize::small << "openai_whisper-small" << "ggml-small.bin";
        QTest::newRow("largeTurbo") << WhisperModelSize::largeTurbo << "openai_whisper-large-v3_turbo"
                                    << "ggml-large-v3-turbo.bin";
        QTest::newRow("large") << WhisperModelSize::large << "openai_whisper-large-v3" << "ggml-large-v3.bin";
    }

    void variantNamesAndFiles()
    {
        QFETCH(WhisperModelSize, size);
        QFETCH(QString, variant);
        QFETCH(QString, file);
        QCOMPARE(ModelStore::variantName(size), variant);
        QCOMPARE(ModelStore::modelFileName(size), file);
        QCOMPARE(ModelStore::variantFolder(size, "ggerganov/whisper.cpp"),
                 ModelStore::hubFolder() + "/models/ggerganov/whisper.cpp/" + variant);
    }

    void completeness_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QByteArray>("manifest");  // of the one-byte files; empty: a true one
        QTest::addColumn<bool>("complete");
        const QStringList both{"ggml-small.bin", "manifest.json"};
        QTest::newRow("empty folder") << QStringList{} << QByteArray() << false;
        QTest::newRow("model file without manifest (interrupted download)") << QStringList{"ggml-small.bin"}
                                                                             << QByteArray() << false;
        QTest::newRow("manifest without model file") << QStringList{"manifest.json"} << QByteArray() << false;
        QTest::newRow("only a partial file") << QStringList{"ggml-small.bin.part", "manifest.json"} << QByteArray()
                                             << false;
        QTest::newRow("another size's file") << QStringList{"ggml-base.bin", "manifest.json"} << QByteArray() << false;
        QTest::newRow("complete") << both << QByteArray() << true;
        QTest::newRow("file of another size than the manifest's") << both << manifestOf("ggml-small.bin", 2) << false;
        QTest::newRow("manifest of another file") << both << manifestOf("ggml-base.bin", 1) << false;
        QTest::newRow("unreadable manifest") << both << QByteArray("x") << false;
    }

    void completeness()
    {
        QFETCH(QStringList, present);
        QFETCH(QByteArray, manifest);
        QFETCH(bool, complete);
        const QString folder = ModelStore::variantFolder(WhisperModelSize::small, "owner/repo");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString& name : present)
            writeFile(folder + '/' + name, name == "manifest.json" && manifest.isEmpty() ? manifestOf("ggml-small.bin", 1)
                                           : name == "manifest.json"                    ? manifest
                                                                                        : QByteArray("x"));
        QCOMPARE(ModelStore::isValidModelFolder(folder, WhisperModelSize::small), complete);
        QVERIFY(!ModelStore::isValidModelFolder(folder + "-missing", WhisperModelSize::small));
    }

    void oldFolderMovesOnlyIntoAnAbsentHubFolder()
    {
        QTemporaryDir dir;
        const QString oldFolder = dir.filePath("Documents/huggingface");
        const QString newFolder = dir.filePath("store/huggingface");
        writeFile(oldFolder + "/old.bin", "old");
        writeFile(newFolder + "/new.bin", "new");

        migrateLegacyModels(oldFolder, newFolder);
        QVERIFY(QFileInfo::exists(oldFolder + "/old.bin"));
        QVERIFY(!QFileInfo::exists(newFolder + "/old.bin"));

        QDir(newFolder).removeRecursively();
        migrateLegacyModels(oldFolder, newFolder);
        QVERIFY(!QFileInfo::exists(oldFolder));
        QVERIFY(QFileInfo::exists(newFolder + "/old.bin"));

        // Nothing to move: nothing happens, nothing is logged.
        clearDebugLog();
        migrateLegacyModels(oldFolder, dir.filePath("store/other"));
        QVERIFY(!QFileInfo::exists(dir.filePath("store/other")));
        QCOMPARE(debugLogText(), QString());
    }

    void failedMoveIsLoggedAndLeavesTheOldFolder()
    {
        QTemporaryDir dir;
        const QString oldFolder = dir.filePath("Documents/huggingface");
        writeFile(oldFolder + "/old.bin", "old");
        clearDebugLog();

        migrateLegacyModels(oldFolder, dir.filePath("no/such/parent/huggingface"));
        QVERIFY(QFileInfo::exists(oldFolder + "/old.bin"));
        QVERIFY(debugLogText().contains("] Model migration failed (will re-download to App Support): No such file or directory\n"));
    }

    void manifestRecordsTheVerifiedFile()
    {
        QTemporaryDir dir;
        ModelManifest{"ggerganov/whisper.cpp", "ggml-tiny.bin", 77691713, QString(64, 'a')}.write(dir.path());
        QFile file(dir.filePath("manifest.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(object.value("repository").toString(), "ggerganov/whisper.cpp");
        QCOMPARE(object.value("file").toString(), "ggml-tiny.bin");
        QCOMPARE(object.value("size").toInteger(), 77691713);
        QCOMPARE(object.value("sha256").toString(), QString(64, 'a'));

        QVERIFY_THROWS_EXCEPTION(std::exception, ModelManifest{}.write(dir.filePath("missing/folder")));
    }

    // Only a plausible record of one verified file reads; anything else reads as none, so that the
    // folder counts as damaged rather than as complete.
    void manifestReadsOnlyAPlausibleRecord_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("reads");
        const auto with = [](const char* member, const QJsonValue& value) {
            QJsonObject object{{"repository", "owner/repo"}, {"file", "ggml-tiny.bin"}, {"size", 77691713},
                               {"sha256", QString(64, 'a')}};
            if (value.isUndefined())
                object.remove(member);
            else
                object[member] = value;
            return QJsonDocument(object).toJson();
        };
        QTest::newRow("as written") << with("size", 77691713) << true;
        QTest::newRow("upper-case digest") << with("sha256", QString(64, 'A')) << true;
        QTest::newRow("size 0") << with("size", 0) << false;
        QTest::newRow("negative size") << with("size", -5) << false;
        QTest::newRow("fractional size") << with("size", 10.5) << false;
        QTest::newRow("size beyond 2^53") << with("size", 1e300) << false;
        QTest::newRow("size as text") << with("size", "77691713") << false;
        QTest::newRow("no size") << with("size", QJsonValue::Undefined) << false;
        QTest::newRow("short digest") << with("sha256", QString(63, 'a')) << false;
        QTest::newRow("digest not hex") << with("sha256", QString(63, 'a') + 'g') << false;
        QTest::newRow("no file name") << with("file", QJsonValue::Undefined) << false;
        QTest::newRow("not an object") << QByteArray("[1, 2]") << false;
        QTest::newRow("not JSON") << QByteArray("\x00\x01garbage") << false;
        QByteArray padded = with("size", 77691713);
        padded.insert(1, QByteArray(64 * 1024, ' '));
        QTest::newRow("larger than a manifest can be") << padded << false;
    }
    void manifestReadsOnlyAPlausibleRecord()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, reads);
        QTemporaryDir dir;
        QCOMPARE(ModelManifest::read(dir.path()).has_value(), false);  // none written
        writeFile(dir.filePath("manifest.json"), text);
        const std::optional<ModelManifest> manifest = ModelManifest::read(dir.path());
        QCOMPARE(manifest.has_value(), reads);
        if (reads) {
            QCOMPARE(manifest->fileName, "ggml-tiny.bin");
            QCOMPARE(manifest->size, 77691713);
        }
    }

    void manifestWrittenReadsBack()
    {
        QTemporaryDir dir;
        const ModelManifest written{"ggerganov/whisper.cpp", "ggml-large-v3.bin", 3095033483, QString(64, 'b')};
        written.write(dir.path());
        const std::optional<ModelManifest> read = ModelManifest::read(dir.path());
        QVERIFY(read);
        QCOMPARE(read->repositoryId, written.repositoryId);
        QCOMPARE(read->fileName, written.fileName);
        QCOMPARE(read->size, written.size);
        QCOMPARE(read->sha256, written.sha256);
    }

    void fileDigestKnownAnswers()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("abc"), "abc");
        writeFile(dir.filePath("empty"), "");
        writeFile(dir.filePath("large"), QByteArray(3 * 1024 * 1024 + 5, 'a'));  // several read blocks
        QCOMPARE(sha256OfFile(dir.filePath("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QCOMPARE(sha256OfFile(dir.filePath("empty")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
        QCOMPARE(sha256OfFile(dir.filePath("large")),
                 QString::fromLatin1(QCryptographicHash::hash(QByteArray(3 * 1024 * 1024 + 5, 'a'),
                                                              QCryptographicHash::Sha256).toHex()));
        QCOMPARE(sha256OfFile(dir.filePath("missing")), std::nullopt);
    }

    void folderLockAdmitsOneWriterAtATime()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("models/owner/repo/openai_whisper-base");
        std::atomic<int> inside{0};
        std::atomic<int> mostInside{0};
        QList<QFuture<void>> writers;
        for (int i = 0; i < 4; ++i) {
            writers << QtConcurrent::run([&, i] {
                ModelFolderLock lock(i % 2 ? folder : folder + "/../openai_whisper-base");
                QVERIFY(lock.holdsLockFile());
                const int now = ++inside;
                mostInside = std::max(mostInside.load(), now);
                QThread::msleep(30);
                --inside;
            });
        }
        for (QFuture<void>& writer : writers)
            writer.waitForFinished();
        QCOMPARE(mostInside.load(), 1);
        QVERIFY(QFileInfo::exists(folder + ".lock") == false);

        // Another folder is not held up by a held one.
        ModelFolderLock held(folder);
        ModelFolderLock other(dir.filePath("models/owner/repo/openai_whisper-tiny"));
        QVERIFY(other.holdsLockFile());
    }

    // A lock file that no live process of this machine holds is removed, with one line, and the
    // lock is taken at once: a link goes, never what it points to, and a FIFO never holds it up.
    void aStaleLockIsRemovedAndTaken_data()
    {
        QTest::addColumn<QString>("shape");  // "file", "fifo", "folder", "link" or "dangling link"
        QTest::addColumn<QByteArray>("content");  // of the file, or of the link's target
        QTest::addColumn<QString>("said");  // the log line, after "Model store: <lock> was "

        QProcess ended;
        ended.start("true");
        ended.waitForStarted();
        const qint64 endedPid = ended.processId();
        ended.waitForFinished();
        endWithTest(m_otherProgram);
        m_otherProgram.start("sleep", {"600"});
        m_otherProgram.waitForStarted();
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        const QByteArray ourProgram = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();

        QTest::newRow("empty (a power cut)") << "file" << QByteArray() << "a stale lock (it is empty) — removed it";
        QTest::newRow("garbage") << "file" << QByteArray("\x01\xffgarbage\n") << "a stale lock (it names no process) — removed it";
        QTest::newRow("an ended process") << "file" << lockNaming(endedPid, "murmora")
                                          << QStringLiteral("a stale lock (it names process %1, which has ended) — removed it")
                                                 .arg(endedPid);
        QTest::newRow("a number that now runs another program")
            << "file" << lockNaming(m_otherProgram.processId(), "murmora")
            << QStringLiteral("a stale lock (it names process %1 of murmora, which now runs sleep) — removed it")
                   .arg(m_otherProgram.processId());
        QTest::newRow("this process's own number") << "file" << lockNaming(::getpid(), ourProgram)
                                                   << QStringLiteral("a stale lock (it names process %1, this one, from "
                                                                     "an earlier run) — removed it")
                                                          .arg(::getpid());
        QTest::newRow("before the last restart")
            << "file" << lockNaming(m_otherProgram.processId(), "sleep", host, QSysInfo::machineUniqueId() + "\nearlier-boot\n")
            << QStringLiteral("a stale lock (it names process %1 from before the last restart) — removed it")
                   .arg(m_otherProgram.processId());
        QTest::newRow("another machine") << "file" << lockNaming(m_otherProgram.processId(), "sleep", "elsewhere")
                                         << QStringLiteral("a stale lock (it names process %1 of another machine "
                                                           "(elsewhere)) — removed it")
                                                .arg(m_otherProgram.processId());
        QTest::newRow("FIFO") << "fifo" << QByteArray() << "a FIFO, not a regular file — removed it";
        QTest::newRow("folder") << "folder" << QByteArray() << "a folder, not a regular file — removed it";
        QTest::newRow("link to a lock of a live process")
            << "link" << lockNaming(m_otherProgram.processId(), "sleep") << "a symbolic link, not a regular file — removed it";
        QTest::newRow("dangling link") << "dangling link" << QByteArray() << "a symbolic link, not a regular file — removed it";
    }
    void aStaleLockIsRemovedAndTaken()
    {
        QFETCH(QString, shape);
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString folder = dir.filePath("models/owner/repo/openai_whisper-base");
        const QString lockPath = folder + ".lock";
        const QString outside = dir.filePath("outside");
        QDir().mkpath(QFileInfo(lockPath).absolutePath());
        if (shape == "file")
            writeFile(lockPath, content);
        else if (shape == "fifo")
            QVERIFY(makeFifo(lockPath));
        else if (shape == "folder")
            writeFile(lockPath + "/inside");
        else if (shape == "link")
            writeFile(outside, content);
        if (shape.endsWith("link"))
            QVERIFY(makeSymlink(outside, lockPath));
        clearDebugLog();

        bool held = false;
        QVERIFY(finishesWithin(60s, [&] {
            try {
                const ModelFolderLock lock(folder, 30s);
                held = lock.holdsLockFile() && lockHolderOf(lockPath) == ::getpid();
            } catch (const std::exception& error) {
                qWarning() << error.what();
            }
        }, {lockPath}));
        QVERIFY(held);
        QCOMPARE(debugLogLines(), QStringList{"Model store: " + lockPath + " was " + said});
        QVERIFY(!QFileInfo::exists(lockPath));
        if (shape == "link") {
            QFile target(outside);
            QVERIFY(target.open(QIODevice::ReadOnly));
            QCOMPARE(target.readAll(), content);
        }
    }

    // A lock that a live process holds is waited for, up to the bound: then the store is
    // reported held by another Murmora process, and nothing is removed. Once it is let go, a
    // waiting lock is taken.
    void aLiveHoldersLockIsWaitedForWithABound_data()
    {
        QTest::addColumn<bool>("secondProcess");  // a process holding it with QLockFile, or a file naming one
        QTest::newRow("held by a second process") << true;
        QTest::newRow("names a live process") << false;
    }
    void aLiveHoldersLockIsWaitedForWithABound()
    {
        QFETCH(bool, secondProcess);
        QTemporaryDir dir;
        const QString folder = dir.filePath("models/owner/repo/openai_whisper-base");
        const QString lockPath = folder + ".lock";
        QDir().mkpath(QFileInfo(lockPath).absolutePath());
        std::optional<ModelLockHolder> holder;
        QProcess sleeper;
        qint64 pid = 0;
        if (secondProcess) {
            holder.emplace(lockPath);
            QVERIFY(holder->holds());
            pid = holder->pid();
        } else {
            endWithTest(sleeper);
            sleeper.start("sleep", {"600"});
            QVERIFY(sleeper.waitForStarted());
            pid = sleeper.processId();
            writeFile(lockPath, lockNaming(pid, "sleep"));
        }
        clearDebugLog();

        try {
            const ModelFolderLock lock(folder, 1500ms);
            QFAIL("took a lock a live process holds");
        } catch (const ModelStoreBusyError& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Another Murmora process holds the model store: process %1 kept %2 locked for 1.5 s")
                         .arg(pid)
                         .arg(lockPath));
        }
        QCOMPARE(lockHolderOf(lockPath), pid);
        QCOMPARE(debugLogLines(), QStringList{});

        QFuture<bool> waiting = QtConcurrent::run([&] {
            const ModelFolderLock lock(folder, 120s);
            return lock.holdsLockFile() && lockHolderOf(lockPath) == ::getpid();
        });
        if (secondProcess) {
            holder->release();
        } else {
            sleeper.kill();
            sleeper.waitForFinished();
        }
        QVERIFY(waiting.result());
    }

    void cleanupTestCase()
    {
        m_otherProgram.kill();
        m_otherProgram.waitForFinished();
    }

private:
    QProcess m_otherProgram;  // a live process that is no Murmora, for the stale-lock cases
};

MURMORA_TEST_MAIN(ModelStoreTest)
#include "ModelStoreTest.moc"
