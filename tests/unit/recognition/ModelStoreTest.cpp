#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include "app/LogFile.h"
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
#include <QtConcurrent>

#include <atomic>

namespace {

void writeFile(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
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
        QTest::addColumn<bool>("complete");
        QTest::newRow("empty folder") << QStringList{} << false;
        QTest::newRow("model file without manifest (interrupted download)") << QStringList{"ggml-small.bin"} << false;
        QTest::newRow("manifest without model file") << QStringList{"manifest.json"} << false;
        QTest::newRow("only a partial file") << QStringList{"ggml-small.bin.part", "manifest.json"} << false;
        QTest::newRow("another size's file") << QStringList{"ggml-base.bin", "manifest.json"} << false;
        QTest::newRow("complete") << QStringList{"ggml-small.bin", "manifest.json"} << true;
    }

    void completeness()
    {
        QFETCH(QStringList, present);
        QFETCH(bool, complete);
        const QString folder = ModelStore::variantFolder(WhisperModelSize::small, "owner/repo");
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const QString& name : present)
            writeFile(folder + '/' + name);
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
};

MURMORA_TEST_MAIN(ModelStoreTest)
#include "ModelStoreTest.moc"
