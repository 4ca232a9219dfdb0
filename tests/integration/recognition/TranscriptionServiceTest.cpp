#include "FakeModelHub.h"
#include "DebugLogLines.h"
#include "ClosedPort.h"
#include "StoredFileShapes.h"
#include "SyntheticModel.h"
#include "TestEnvironment.h"

#include "log/LogFile.h"
#include "engine/EngineError.h"
#include "platform/UserDefaults.h"
#include "services/recognition/ModelDownloadError.h"
#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelManifest.h"
#include "services/recognition/ModelStore.h"
#include "services/recognition/TranscriptionError.h"
#include "services/recognition/TranscriptionService.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QtConcurrent>

#include <QDirIterator>

#include <condition_variable>

#include <sys/stat.h>

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void useHub(const QString& baseUrl) { UserDefaults::standard().set(kModelHubEndpointSetting, baseUrl); }

QString folderOf(WhisperModelSize size) { return ModelStore::variantFolder(size, kModelHubRepositoryDefault); }

QString modelPathOf(WhisperModelSize size) { return folderOf(size) + '/' + ModelStore::modelFileName(size); }

// A finished download as the store keeps it: the model file and a manifest recording the size and
// SHA-256 of `downloaded`, the file as it was verified (onDisk differs when it was damaged since).
void putFinishedFolder(WhisperModelSize size, const QByteArray& onDisk, const QByteArray& downloaded)
{
    writeFile(modelPathOf(size), onDisk);
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(downloaded, QCryptographicHash::Sha256).toHex());
    ModelManifest{kModelHubRepositoryDefault, ModelStore::modelFileName(size), downloaded.size(), sha256}.write(
        folderOf(size));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Holds listing requests until released, and tells when one is waiting.
class Gate
{
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void waitForArrival()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_arrived; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

QString errorOfLoad(TranscriptionService& service, WhisperModelSize size)
{
    try {
        service.loadModel(size, {});
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<loaded>");
}

// Every folder and file of the model store with its permission bits (links not followed), as
// "path 0700", relative to the store.
QStringList storeModes()
{
    const QString base = ModelStore::modelBase();
    QStringList entries;
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        entries << path.mid(base.size() + 1) + QStringLiteral(" 0%1").arg(info.st_mode & 07777, 0, 8);
    }
    entries.sort();
    return entries;
}

}  // namespace

class TranscriptionServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QDir(ModelStore::hubFolder()).removeRecursively();
        clearDebugLog();
    }

    void firstStartDownloadsAndLoadsThenSecondStartLoadsOffline()
    {
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", syntheticModel());
        useHub(hub.baseUrl());
        const QString folder = folderOf(WhisperModelSize::tiny);
        QVERIFY(!TranscriptionService::isModelDownloaded(WhisperModelSize::tiny));

        TranscriptionService first;
        QList<double> fractions;
        bool offMainThread = true;
        QtConcurrent::run([&] {
            first.loadModel(WhisperModelSize::tiny, [&](double f) {
                fractions << f;
                offMainThread &= QThread::currentThread() != QCoreApplication::instance()->thread();
            });
        }).waitForFinished();

        QVERIFY(first.recognizer());
        QVERIFY(TranscriptionService::isModelDownloaded(WhisperModelSize::tiny));
        QVERIFY(!fractions.isEmpty());
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        QVERIFY(fractions.first() < 1.0);
        QCOMPARE(fractions.last(), 1.0);
        QVERIFY(offMainThread);
        QCOMPARE(debugLogLines(), (QStringList{
                                    "Loading model openai_whisper-tiny — starting download/verify",
                                    "Model openai_whisper-tiny ready at " + folder + " — initializing",
                                    "Whisper recognizer initialized (openai_whisper-tiny)",
                                }));

        // The next start finds the folder complete and never asks the hub.
        const int listings = hub.listingRequests();
        const int files = hub.fileRequests();
        useHub(closedPortUrl().toString());
        clearDebugLog();
        TranscriptionService second;
        fractions.clear();
        second.loadModel(WhisperModelSize::tiny, [&](double f) { fractions << f; });
        QVERIFY(second.recognizer());
        QCOMPARE(fractions, QList<double>{1.0});
        QCOMPARE(hub.listingRequests(), listings);
        QCOMPARE(hub.fileRequests(), files);
        QCOMPARE(debugLogLines(), (QStringList{
                                    "Model openai_whisper-tiny found on disk — loading offline",
                                    "Model openai_whisper-tiny ready at " + folder + " — initializing",
                                    "Whisper recognizer initialized (openai_whisper-tiny)",
                                }));
    }

    void offlineFallsBackToAnIncompleteFolder()
    {
        useHub(closedPortUrl().toString());
        const QString folder = folderOf(WhisperModelSize::base);

        // The model file without its manifest (as older versions left it): loads.
        writeFile(folder + "/ggml-base.bin", syntheticModel());
        QVERIFY(!TranscriptionService::isModelDownloaded(WhisperModelSize::base));
        TranscriptionService service;
        QList<double> fractions;
        service.loadModel(WhisperModelSize::base, [&](double f) { fractions << f; });
        QVERIFY(service.recognizer());
        QCOMPARE(fractions, QList<double>{1.0});
        const QStringList messages = debugLogLines();
        QCOMPARE(messages.size(), 4);
        QCOMPARE(messages[0], "Loading model openai_whisper-base — starting download/verify");
        QVERIFY2(messages[1].startsWith("Model openai_whisper-base download failed — attempting best-effort offline "
                                        "load: Could not reach the model hub: "),
                 qPrintable(messages[1]));
        QCOMPARE(messages[2], "Model openai_whisper-base ready at " + folder + " — initializing");
        QCOMPARE(messages[3], "Whisper recognizer initialized (openai_whisper-base)");

        // Only an interrupted download's partial file: the engine's load fails, and what the load
        // reports is why the file is missing, the failed download.
        QFile::rename(folder + "/ggml-base.bin", folder + "/ggml-base.bin.part");
        const QString error = errorOfLoad(service, WhisperModelSize::base);
        QVERIFY2(error.startsWith("Could not reach the model hub: "), qPrintable(error));
        QVERIFY(!service.recognizer());
    }

    void withoutAFolderTheDownloadErrorIsThrown()
    {
        TranscriptionService service;
        useHub(closedPortUrl().toString());
        try {
            service.loadModel(WhisperModelSize::small, {});
            QFAIL("loaded without a model");
        } catch (const ModelDownloadError& error) {
            QVERIFY(QString::fromUtf8(error.what()).startsWith("Could not reach the model hub: "));
        }
        QVERIFY(!service.recognizer());
        QVERIFY(!QDir(folderOf(WhisperModelSize::small)).exists());

        // A refused checksum on a first start surfaces as itself, not as a failed load of nothing.
        FakeModelHub hub;
        hub.publish("ggml-small.bin", syntheticModel()).listedSha256 = QString(64, 'f');
        useHub(hub.baseUrl());
        QVERIFY(errorOfLoad(service, WhisperModelSize::small).startsWith("Checksum mismatch for ggml-small.bin: "));
        QVERIFY(!QDir(folderOf(WhisperModelSize::small)).exists());
    }

    // A stored model damaged after its download is found out and downloaded anew by the same load,
    // the verified copy taking its place; an intact one loads with no request to the hub.
    void aDamagedStoredModelIsDownloadedAgain_data()
    {
        QTest::addColumn<QByteArray>("onDisk");
        QTest::addColumn<QByteArray>("manifest");  // empty: the one the download wrote
        QTest::addColumn<QString>("finding");      // what the log reports; empty: intact
        const QByteArray model = syntheticModel();
        QByteArray changed = model;
        for (int i = 0; i < 4; ++i)
            changed[i] = char(~changed[i]);  // the header: the engine refuses it
        const QString refused = QStringLiteral("ggml-tiny.bin failed to load (");

        QTest::newRow("intact") << model << QByteArray() << QString();
        QTest::newRow("cut short") << model.left(model.size() / 2) << QByteArray()
                                   << QStringLiteral("ggml-tiny.bin has %1 bytes, its manifest %2)")
                                          .arg(model.size() / 2)
                                          .arg(model.size());
        QTest::newRow("same size, bytes changed") << changed << QByteArray() << refused;
        QTest::newRow("unreadable manifest") << model << QByteArray("{\"size\": \"many\"}")
                                             << QStringLiteral("its manifest is unreadable)");
    }
    void aDamagedStoredModelIsDownloadedAgain()
    {
        QFETCH(QByteArray, onDisk);
        QFETCH(QByteArray, manifest);
        QFETCH(QString, finding);
        const QByteArray model = syntheticModel();
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", model);
        useHub(hub.baseUrl());
        putFinishedFolder(WhisperModelSize::tiny, onDisk, model);
        if (!manifest.isEmpty())
            writeFile(folderOf(WhisperModelSize::tiny) + "/manifest.json", manifest);

        TranscriptionService service;
        QCOMPARE(errorOfLoad(service, WhisperModelSize::tiny), "<loaded>");
        QVERIFY(service.recognizer());
        QVERIFY(readFile(modelPathOf(WhisperModelSize::tiny)) == model);
        QVERIFY(TranscriptionService::isModelDownloaded(WhisperModelSize::tiny));
        const QStringList damaged = debugLogLines().filter("on disk is damaged");
        if (finding.isEmpty()) {
            QCOMPARE(hub.listingRequests() + hub.fileRequests(), 0);
            QCOMPARE(damaged, QStringList{});
            return;
        }
        QCOMPARE(hub.fileRequests(), 1);
        QCOMPARE(damaged.size(), 1);
        QVERIFY2(damaged[0].startsWith("Model openai_whisper-tiny on disk is damaged (")
                     && damaged[0].contains(finding)
                     && damaged[0].endsWith(" — kept until a verified copy replaces it, downloading it again"),
                 qPrintable(damaged[0]));
    }

    // Offline, the damaged model stays where it is for the best-effort load (which the engine
    // refuses), and the load reports the failed download; the retry, with the hub back, downloads
    // it and loads.
    void aDamagedStoredModelOfflineIsDownloadedOnTheRetry()
    {
        const QByteArray model = syntheticModel();
        putFinishedFolder(WhisperModelSize::tiny, model.left(1000), model);
        useHub(closedPortUrl().toString());
        TranscriptionService service;
        const QString error = errorOfLoad(service, WhisperModelSize::tiny);
        QVERIFY2(error.startsWith("Could not reach the model hub: "), qPrintable(error));
        QVERIFY(readFile(modelPathOf(WhisperModelSize::tiny)) == model.left(1000));
        QVERIFY(QFileInfo::exists(folderOf(WhisperModelSize::tiny) + "/manifest.json"));
        QVERIFY(!TranscriptionService::isModelDownloaded(WhisperModelSize::tiny));

        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", model);
        useHub(hub.baseUrl());
        QCOMPARE(errorOfLoad(service, WhisperModelSize::tiny), "<loaded>");
        QCOMPARE(hub.fileRequests(), 1);
        QVERIFY(service.recognizer());
        QVERIFY(readFile(modelPathOf(WhisperModelSize::tiny)) == model);
    }

    // What is found in place of one of the store's files when it is not a regular file: the entry
    // itself is removed (never what a link points to), with one line, and the model is downloaded
    // afresh; nothing outside the store is written, and a FIFO never holds the load up.
    void aStoreFileOfAnotherShapeIsRemovedAndDownloadedAfresh_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shape");  // "link", "fifo" or "folder"
        QTest::addColumn<QString>("said");   // how the log names the shape
        for (const char* name : {"ggml-tiny.bin.part", "ggml-tiny.bin", "manifest.json"}) {
            QTest::addRow("link at %s", name) << name << "link" << "a symbolic link";
            QTest::addRow("FIFO at %s", name) << name << "fifo" << "a FIFO";
        }
        QTest::newRow("folder at ggml-tiny.bin.part") << "ggml-tiny.bin.part" << "folder" << "a folder";
    }
    void aStoreFileOfAnotherShapeIsRemovedAndDownloadedAfresh()
    {
        QFETCH(QString, name);
        QFETCH(QString, shape);
        QFETCH(QString, said);
        const QByteArray model = syntheticModel();
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", model);
        useHub(hub.baseUrl());
        const QString folder = folderOf(WhisperModelSize::tiny);
        const bool partial = name.endsWith(".part");
        if (partial)
            QVERIFY(QDir().mkpath(folder));
        else
            putFinishedFolder(WhisperModelSize::tiny, model, model);
        const QString path = folder + '/' + name;

        // A link points at what would pass in its place: the same model, the same manifest, or
        // (for the partial file) an outside file that a resumed download would append to.
        const QString outside = QDir::home().filePath("outside-" + name);
        const QByteArray outsideBytes = partial ? QByteArray(112, 'o') : readFile(path);
        writeFile(outside, outsideBytes);
        QFile::remove(path);
        if (shape == "link")
            QVERIFY(makeSymlink(outside, path));
        else if (shape == "fifo")
            QVERIFY(makeFifo(path));
        else
            writeFile(path + "/inside", "x");

        TranscriptionService service;
        QString result;
        QVERIFY(finishesWithin(std::chrono::seconds(60), [&] { result = errorOfLoad(service, WhisperModelSize::tiny); }, {path}));
        QCOMPARE(result, "<loaded>");
        QCOMPARE(readFile(outside), outsideBytes);
        QVERIFY(readFile(modelPathOf(WhisperModelSize::tiny)) == model);
        QVERIFY(TranscriptionService::isModelDownloaded(WhisperModelSize::tiny));
        QCOMPARE(hub.fileRequests(), 1);
        QVERIFY(!QFileInfo::exists(folder + "/ggml-tiny.bin.part"));
        QCOMPARE(debugLogLines().filter("not a regular file"),
                 QStringList{"Model store: " + path + " was " + said + ", not a regular file — removed it"});
    }

    // Whatever the process's umask, the store's folders are its user's alone, and so are the
    // model, its manifest and a partial download.
    void theStoreIsPrivateUnderAnyUmask()
    {
        const mode_t previous = ::umask(0);
        const QByteArray model = syntheticModel();
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", model);
        useHub(hub.baseUrl());
        hub.cutNextDownloadAfter(64 * 1024);
        TranscriptionService service;
        const QString interrupted = errorOfLoad(service, WhisperModelSize::tiny);
        const QStringList partial = storeModes();
        const QString loaded = errorOfLoad(service, WhisperModelSize::tiny);
        const QStringList complete = storeModes();
        ::umask(previous);

        QVERIFY2(interrupted.startsWith("Download of ggml-tiny.bin was interrupted: "), qPrintable(interrupted));
        const QString variant = "huggingface/models/ggerganov/whisper.cpp/openai_whisper-tiny";
        const QStringList folders{"huggingface 0700", "huggingface/models 0700", "huggingface/models/ggerganov 0700",
                                  "huggingface/models/ggerganov/whisper.cpp 0700", variant + " 0700"};
        QCOMPARE(partial, QStringList(folders) << variant + "/ggml-tiny.bin.part 0600");
        QCOMPARE(loaded, "<loaded>");
        QCOMPARE(complete, QStringList(folders) << variant + "/ggml-tiny.bin 0600" << variant + "/manifest.json 0600");
        QCOMPARE(modeOf(ModelStore::modelBase()), 0700);
    }

    // Changed bytes of the right size load (the engine checks shapes, not weights): the file's
    // SHA-256 is compared after the load, off it, and a mismatch brings a verified copy, which
    // then replaces the loaded one.
    void aStoredModelWithChangedWeightsIsReplacedAfterItsLoad()
    {
        const QByteArray model = syntheticModel();
        QByteArray changed = model;
        for (qsizetype i = changed.size() - 200; i < changed.size() - 184; ++i)
            changed[i] = char(changed[i] ^ 1);
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", model);
        useHub(hub.baseUrl());
        putFinishedFolder(WhisperModelSize::tiny, changed, model);

        TranscriptionService service;
        QCOMPARE(errorOfLoad(service, WhisperModelSize::tiny), "<loaded>");
        const std::shared_ptr<LocalRecognizer> first = service.recognizer();
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(service.recognizer() != first, 60000);
        QVERIFY(service.recognizer());
        QVERIFY(readFile(modelPathOf(WhisperModelSize::tiny)) == model);
        QCOMPARE(hub.fileRequests(), 1);
        QCOMPARE(debugLogLines().filter("on disk is damaged"),
                 QStringList{"Model openai_whisper-tiny on disk is damaged (ggml-tiny.bin's SHA-256 differs from "
                             "its manifest) — kept until a verified copy replaces it, downloading it again"});
        QCOMPARE(debugLogCount("Whisper recognizer initialized (openai_whisper-tiny)"), 2);
    }

    // Until a verified copy replaces it, a changed model stays: with the hub answering 503 or out
    // of reach, the run goes on with it, and the next start loads it again and checks it again.
    void aChangedModelStaysUntilAVerifiedCopyReplacesIt_data()
    {
        QTest::addColumn<bool>("hubAnswers503");
        QTest::newRow("hub answers 503") << true;
        QTest::newRow("hub out of reach") << false;
    }
    void aChangedModelStaysUntilAVerifiedCopyReplacesIt()
    {
        QFETCH(bool, hubAnswers503);
        const QByteArray model = syntheticModel();
        QByteArray changed = model;
        for (qsizetype i = changed.size() - 200; i < changed.size() - 184; ++i)
            changed[i] = char(changed[i] ^ 1);
        putFinishedFolder(WhisperModelSize::tiny, changed, model);
        LocalHttpServer unavailable;
        unavailable.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.status = 503;
            res.set_content("Service Unavailable", "text/plain");
        });
        unavailable.start();
        useHub(hubAnswers503 ? unavailable.baseUrl() : closedPortUrl().toString());
        const QString notReplaced = "Model openai_whisper-tiny could not be replaced: ";

        for (int start = 1; start <= 2; ++start) {
            TranscriptionService service;
            QCOMPARE(errorOfLoad(service, WhisperModelSize::tiny), "<loaded>");
            QTRY_COMPARE_WITH_TIMEOUT(debugLogCount(notReplaced), start, 60000);
            QVERIFY(service.recognizer());
            QVERIFY(readFile(modelPathOf(WhisperModelSize::tiny)) == changed);
            QVERIFY(TranscriptionService::isModelDownloaded(WhisperModelSize::tiny));
        }
        QCOMPARE(debugLogCount("Model openai_whisper-tiny found on disk — loading offline"), 2);
        QCOMPARE(debugLogLines().filter("on disk is damaged"),
                 QStringList(2, "Model openai_whisper-tiny on disk is damaged (ggml-tiny.bin's SHA-256 differs from "
                                "its manifest) — kept until a verified copy replaces it, downloading it again"));
        const QString reason = hubAnswers503 ? "The model hub answered 503 to the file listing of ggerganov/whisper.cpp"
                                             : "Could not reach the model hub: ";
        for (const QString& line : debugLogLines().filter(notReplaced))
            QVERIFY2(line.startsWith(notReplaced + reason), qPrintable(line));

        // With the hub back, the next start's check brings the verified copy.
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", model);
        useHub(hub.baseUrl());
        TranscriptionService service;
        QCOMPARE(errorOfLoad(service, WhisperModelSize::tiny), "<loaded>");
        QTRY_VERIFY_WITH_TIMEOUT(readFile(modelPathOf(WhisperModelSize::tiny)) == model, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(debugLogCount("Whisper recognizer initialized (openai_whisper-tiny)"), 4, 60000);
    }

    // The check reads the whole file, so it runs once per version of the file: the manifest keeps
    // the size and modification time it checked, in members that earlier versions ignore.
    void anIntactStoredModelIsCheckedOncePerVersionOfTheFile()
    {
        const QByteArray model = syntheticModel();
        useHub(closedPortUrl().toString());
        putFinishedFolder(WhisperModelSize::tiny, model, model);
        const QString checking = "Model openai_whisper-tiny on disk: checking its SHA-256 against its manifest";
        const QString matches = "Model openai_whisper-tiny on disk matches its manifest's SHA-256";
        TranscriptionService service;
        QCOMPARE(errorOfLoad(service, WhisperModelSize::tiny), "<loaded>");
        QCOMPARE(debugLogCount(checking), 1);
        QTRY_COMPARE_WITH_TIMEOUT(debugLogCount(matches), 1, 60000);
        const QJsonObject manifest =
            QJsonDocument::fromJson(readFile(folderOf(WhisperModelSize::tiny) + "/manifest.json")).object();
        QCOMPARE(manifest.value("size").toInteger(), model.size());
        QCOMPARE(manifest.value("file").toString(), "ggml-tiny.bin");
        QVERIFY(ModelManifest::read(folderOf(WhisperModelSize::tiny)));

        QCOMPARE(errorOfLoad(service, WhisperModelSize::tiny), "<loaded>");
        QCOMPARE(debugLogCount(checking), 1);

        QFile file(modelPathOf(WhisperModelSize::tiny));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(errorOfLoad(service, WhisperModelSize::tiny), "<loaded>");
        QCOMPARE(debugLogCount(checking), 2);
        QTRY_COMPARE_WITH_TIMEOUT(debugLogCount(matches), 2, 60000);
        QCOMPARE(debugLogLines().filter("on disk is damaged"), QStringList{});
    }

    // A stored file that matches its manifest is what the hub serves: when the engine refuses it,
    // downloading it again would bring the same bytes, so the engine's error stands.
    void aRefusedModelMatchingItsManifestIsKept()
    {
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", "not a model");
        useHub(hub.baseUrl());
        putFinishedFolder(WhisperModelSize::tiny, "not a model", "not a model");
        TranscriptionService service;
        try {
            service.loadModel(WhisperModelSize::tiny, {});
            QFAIL("a file that is no model loaded");
        } catch (const whisper::EngineError& error) {
            QCOMPARE(error.kind(), whisper::EngineError::Kind::InvalidModel);
        }
        QCOMPARE(hub.listingRequests() + hub.fileRequests(), 0);
        QCOMPARE(readFile(modelPathOf(WhisperModelSize::tiny)), QByteArray("not a model"));
    }

    // A download that fails part-way leaves its partial file, so the best-effort load runs and
    // fails too: what the load reports is the download's own error.
    void aFailedDownloadReportsItsOwnError_data()
    {
        QTest::addColumn<qint64>("listedExtra");  // listed size minus the served size
        QTest::addColumn<qint64>("cutAfter");     // bytes before the connection drops; -1: never
        QTest::addColumn<QString>("error");
        const qint64 size = syntheticModel().size();
        QTest::newRow("ends early") << qint64(10) << qint64(-1)
                                    << QStringLiteral("Download of ggml-tiny.bin ended early (%1 of %2 bytes)")
                                           .arg(size)
                                           .arg(size + 10);
        QTest::newRow("connection reset") << qint64(0) << qint64(64 * 1024)
                                          << QStringLiteral("Download of ggml-tiny.bin was interrupted: ");
    }
    void aFailedDownloadReportsItsOwnError()
    {
        QFETCH(qint64, listedExtra);
        QFETCH(qint64, cutAfter);
        QFETCH(QString, error);
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", syntheticModel()).listedSize += listedExtra;
        if (cutAfter >= 0)
            hub.cutNextDownloadAfter(cutAfter);
        useHub(hub.baseUrl());

        TranscriptionService service;
        const QString thrown = errorOfLoad(service, WhisperModelSize::tiny);
        QVERIFY2(thrown.startsWith(error), qPrintable(thrown));
        QVERIFY(!service.recognizer());
        QVERIFY(debugLogLines().contains(
            "Model openai_whisper-tiny download failed — attempting best-effort offline load: " + thrown));
    }

    void transcribeNeedsALoadedModel()
    {
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", syntheticModel());
        useHub(hub.baseUrl());
        TranscriptionService service;
        try {
            service.transcribe(std::vector<float>(16000, 0.0f), "en");
            QFAIL("transcribed without a model");
        } catch (const TranscriptionError& error) {
            QCOMPARE(error.what(), "Whisper model not loaded. Please wait for download to complete.");
        }

        service.loadModel(WhisperModelSize::tiny, {});
        QCOMPARE(service.transcribe({}, "en"), QString());  // no result is empty text, not an error

        std::vector<float> noise(16000 * 2);
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = 0.3f * float((i * 2654435761u) % 1000) / 1000.0f - 0.15f;
        for (const char* language : {"en", "hi"}) {
            const QString text = service.transcribe(noise, language);
            QCOMPARE(text, text.trimmed());
        }
        QVERIFY_THROWS_EXCEPTION(whisper::EngineError, service.transcribe(noise, "xx"));

        // From the start of the next load the model is gone.
        Gate gate;
        hub.onListingRequest([&] { gate.wait(); });
        QFuture<QString> load = QtConcurrent::run([&] { return errorOfLoad(service, WhisperModelSize::base); });
        gate.waitForArrival();
        QVERIFY(!service.recognizer());
        QVERIFY_THROWS_EXCEPTION(TranscriptionError, service.transcribe(noise, "en"));
        gate.open();
        QCOMPARE(load.result(), "The model hub lists no file ggml-base.bin in ggerganov/whisper.cpp");
        QVERIFY(!service.recognizer());
    }

    // A load overtaken by a newer one reports so and installs nothing, whether the newer one
    // succeeds (its recognizer stays) or fails (no recognizer at all, never "loaded").
    void theLatestLoadDecidesWhatIsLoaded_data()
    {
        QTest::addColumn<bool>("newerLoadFails");
        QTest::newRow("newer load succeeds") << false;
        QTest::newRow("newer load fails") << true;
    }
    void theLatestLoadDecidesWhatIsLoaded()
    {
        QFETCH(bool, newerLoadFails);
        FakeModelHub hub;
        hub.publish("ggml-base.bin", syntheticModel());
        useHub(hub.baseUrl());
        // A complete tiny folder; when the newer load is to fail, the engine refuses its model file.
        const QByteArray tinyFile = newerLoadFails ? QByteArray("not a model") : syntheticModel();
        putFinishedFolder(WhisperModelSize::tiny, tinyFile, tinyFile);

        TranscriptionService service;
        Gate gate;
        hub.onListingRequest([&] { gate.wait(); });
        QFuture<QString> earlier = QtConcurrent::run([&] { return errorOfLoad(service, WhisperModelSize::base); });
        gate.waitForArrival();
        std::shared_ptr<LocalRecognizer> tiny;
        if (newerLoadFails) {
            QVERIFY_THROWS_EXCEPTION(whisper::EngineError, service.loadModel(WhisperModelSize::tiny, {}));
        } else {
            service.loadModel(WhisperModelSize::tiny, {});
            tiny = service.recognizer();
            QVERIFY(tiny);
        }

        gate.open();
        QCOMPARE(earlier.result(), "Model load superseded by a newer load");
        if (!newerLoadFails)
            QVERIFY(TranscriptionService::isModelDownloaded(WhisperModelSize::base));
        QCOMPARE(service.recognizer(), tiny);
    }
};

MURMORA_TEST_MAIN(TranscriptionServiceTest)
#include "TranscriptionServiceTest.moc"
