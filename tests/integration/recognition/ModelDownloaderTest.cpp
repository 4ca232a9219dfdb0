#include "FakeModelHub.h"
#include "ClosedPort.h"
#include "DebugLogLines.h"
#include "EndlessBody.h"
#include "TestEnvironment.h"

#include "services/recognition/ModelDownloadError.h"
#include "services/recognition/ModelDownloader.h"
#include "services/recognition/ModelStore.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <atomic>
#include <thread>

namespace {

QByteArray modelBytes(int size, int seed = 1)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 2463534242u + seed;
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = char(state);
    }
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file below the data home, relative to it: what a download left on disk.
QStringList filesOnDisk()
{
    const QString root = qEnvironmentVariable("XDG_DATA_HOME");
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(root.size() + 1);
    files.sort();
    return files;
}

ModelDownloadOptions reporting(std::function<void(double)> onProgress)
{
    ModelDownloadOptions options;
    options.onProgress = std::move(onProgress);
    return options;
}

ModelHubSource sourceOf(const FakeModelHub& hub) { return {QUrl(hub.baseUrl()), hub.repositoryId()}; }

QString downloadError(WhisperModelSize size, const ModelHubSource& source, const ModelDownloadOptions& options = {})
{
    try {
        ModelDownloader::downloadVariant(size, source, options);
    } catch (const ModelDownloadError& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no error>");
}

const QString kTinyFolder = QStringLiteral("Murmora/models/huggingface/models/ggerganov/whisper.cpp/openai_whisper-tiny");

}  // namespace

class ModelDownloaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QDir(ModelStore::hubFolder()).removeRecursively(); }

    void downloadsVerifiesAndWritesTheManifestLast()
    {
        FakeModelHub hub;
        hub.publish("ggml-base.bin", modelBytes(1000));
        const QByteArray model = modelBytes(700 * 1024, 2);
        hub.publish("ggml-tiny.bin", model);
        hub.setPageSize(2);  // the file is on a later page
        hub.addHostileEntries();

        QList<double> fractions;
        const auto caller = std::this_thread::get_id();
        bool onCaller = true;
        const QString folder = ModelDownloader::downloadVariant(WhisperModelSize::tiny, sourceOf(hub), reporting([&](double f) {
            fractions << f;
            onCaller &= std::this_thread::get_id() == caller;
        }));

        QCOMPARE(folder, ModelStore::variantFolder(WhisperModelSize::tiny, hub.repositoryId()));
        QVERIFY(ModelStore::isValidModelFolder(folder, WhisperModelSize::tiny));
        QVERIFY(readFile(folder + "/ggml-tiny.bin") == model);
        // Only the store's own names were written: no partial file left, nothing named by the hub.
        QCOMPARE(filesOnDisk(), (QStringList{kTinyFolder + "/ggml-tiny.bin", kTinyFolder + "/manifest.json"}));
        QVERIFY(hub.listingRequests() >= 2);
        QCOMPARE(hub.ranges(), std::vector<std::string>{""});

        QVERIFY(!fractions.isEmpty());
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        QCOMPARE(fractions.last(), 1.0);
        QVERIFY(onCaller);

        const QJsonObject manifest = QJsonDocument::fromJson(readFile(folder + "/manifest.json")).object();
        QCOMPARE(manifest.value("file").toString(), "ggml-tiny.bin");
        QCOMPARE(manifest.value("size").toInteger(), model.size());
        QCOMPARE(manifest.value("sha256").toString(),
                 QCryptographicHash::hash(model, QCryptographicHash::Sha256).toHex());
    }

    void aCutConnectionResumesFromThePartialFile()
    {
        FakeModelHub hub;
        const QByteArray model = modelBytes(900 * 1024);
        hub.publish("ggml-tiny.bin", model);
        hub.cutNextDownloadAfter(300 * 1024);

        const QString error = downloadError(WhisperModelSize::tiny, sourceOf(hub));
        QVERIFY2(error.startsWith("Download of ggml-tiny.bin was interrupted: "), qPrintable(error));
        const QString folder = ModelStore::variantFolder(WhisperModelSize::tiny, hub.repositoryId());
        QVERIFY(!ModelStore::isValidModelFolder(folder, WhisperModelSize::tiny));
        const QByteArray partial = readFile(folder + "/ggml-tiny.bin.part");
        QVERIFY(partial.size() > 0 && partial.size() <= 300 * 1024);
        QVERIFY(model.startsWith(partial));

        QList<double> fractions;
        ModelDownloader::downloadVariant(WhisperModelSize::tiny, sourceOf(hub), reporting([&](double f) { fractions << f; }));
        QCOMPARE(hub.ranges().back(), "bytes=" + std::to_string(partial.size()) + "-");
        QVERIFY(readFile(folder + "/ggml-tiny.bin") == model);
        QVERIFY(ModelStore::isValidModelFolder(folder, WhisperModelSize::tiny));
        QVERIFY(fractions.first() >= double(partial.size()) / model.size() - 1e-9);
        QCOMPARE(fractions.last(), 1.0);
    }

    // A resumed download answered with another part of the file than the one asked for is
    // refused before a byte of it is written, with one line, and the file is fetched again from
    // its start.
    void aPartialAnswerFromAnotherPlaceStartsTheFileAgain_data()
    {
        QTest::addColumn<qint64>("answeredFrom");  // -1: 100 KiB past the asked byte
        QTest::newRow("from the file's start") << qint64(0);
        QTest::newRow("past the asked byte") << qint64(-1);
    }
    void aPartialAnswerFromAnotherPlaceStartsTheFileAgain()
    {
        QFETCH(qint64, answeredFrom);
        FakeModelHub hub;
        const QByteArray model = modelBytes(900 * 1024);
        hub.publish("ggml-tiny.bin", model);
        hub.cutNextDownloadAfter(300 * 1024);
        QVERIFY(downloadError(WhisperModelSize::tiny, sourceOf(hub)).startsWith("Download of ggml-tiny.bin was interrupted: "));
        const QString folder = ModelStore::variantFolder(WhisperModelSize::tiny, hub.repositoryId());
        const qint64 held = readFile(folder + "/ggml-tiny.bin.part").size();
        QVERIFY(held > 0);
        if (answeredFrom < 0)
            answeredFrom = held + 100 * 1024;
        hub.answerNextRangeFrom(answeredFrom);
        clearDebugLog();

        QCOMPARE(downloadError(WhisperModelSize::tiny, sourceOf(hub)), "<no error>");
        QVERIFY(readFile(folder + "/ggml-tiny.bin") == model);
        QCOMPARE(hub.ranges(), (std::vector<std::string>{"", "bytes=" + std::to_string(held) + "-", ""}));
        QCOMPARE(debugLogLines(),
                 QStringList{QStringLiteral("Model store: the model hub answered the resumed download of ggml-tiny.bin "
                                            "with another part of the file (The partial answer does not start at "
                                            "byte %1 (Content-Range: bytes %2-%3/%4).) — deleted the partial file, "
                                            "downloading it from the start")
                                 .arg(held)
                                 .arg(answeredFrom)
                                 .arg(model.size() - 1)
                                 .arg(model.size())});
    }

    // A hub that drips the file (one byte every 0.6 s) never falls silent: the download fails as a
    // stall once less than 1 KiB a second arrives for the stall window, and the next attempt
    // continues from what arrived.
    void aDrippingDownloadFailsAsAStallAndResumes()
    {
        FakeModelHub hub;
        const QByteArray model = modelBytes(300 * 1024);
        hub.publish("ggml-tiny.bin", model);
        hub.dripNextDownloadAfter(100 * 1024);

        ModelDownloadOptions shortWindow;
        shortWindow.stallWindow = std::chrono::seconds(2);
        const QString error = downloadError(WhisperModelSize::tiny, sourceOf(hub), shortWindow);
        QCOMPARE(error, "Download of ggml-tiny.bin was interrupted: The transfer stalled: less than 1 KiB a second "
                        "arrived for 2 s.");
        const QString folder = ModelStore::variantFolder(WhisperModelSize::tiny, hub.repositoryId());
        const QByteArray partial = readFile(folder + "/ggml-tiny.bin.part");
        QVERIFY2(partial.size() >= 100 * 1024 && model.startsWith(partial), qPrintable(QString::number(partial.size())));

        ModelDownloader::downloadVariant(WhisperModelSize::tiny, sourceOf(hub));
        QCOMPARE(hub.ranges().back(), "bytes=" + std::to_string(partial.size()) + "-");
        QVERIFY(readFile(folder + "/ggml-tiny.bin") == model);
    }

    void aFileThatFailsItsCheckIsRefused_data()
    {
        QTest::addColumn<QString>("listedSha256");
        QTest::addColumn<qint64>("sizeDelta");  // listed size minus the served size
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("partialKept");
        QTest::newRow("wrong checksum") << QString(64, '0') << qint64(0)
                                        << "Checksum mismatch for ggml-tiny.bin: expected 4096 bytes with SHA-256 "
                                           + QString(64, '0') + ", got 4096 bytes with SHA-256 "
                                        << false;
        QTest::newRow("served more than listed")
            << QString() << qint64(-1)
            << "Download of ggml-tiny.bin was refused and deleted: The download announces 4096 bytes, more than the expected 4095."
            << false;
        // Too short is an unfinished download, kept to continue later.
        QTest::newRow("served less than listed") << QString() << qint64(10)
                                                 << "Download of ggml-tiny.bin ended early (4096 of 4106 bytes)" << true;
    }

    void aFileThatFailsItsCheckIsRefused()
    {
        QFETCH(QString, listedSha256);
        QFETCH(qint64, sizeDelta);
        QFETCH(QString, message);
        QFETCH(bool, partialKept);
        FakeModelHub hub;
        FakeModelHub::File& file = hub.publish("ggml-tiny.bin", modelBytes(4096));
        if (!listedSha256.isEmpty())
            file.listedSha256 = listedSha256;
        file.listedSize += sizeDelta;

        const QString error = downloadError(WhisperModelSize::tiny, sourceOf(hub));
        QVERIFY2(error.startsWith(message), qPrintable(error));
        QCOMPARE(filesOnDisk(), partialKept ? QStringList{kTinyFolder + "/ggml-tiny.bin.part"} : QStringList{});
        // An empty folder left behind would later pass for a variant on disk.
        QCOMPARE(QDir(ModelStore::variantFolder(WhisperModelSize::tiny, hub.repositoryId())).exists(), partialKept);
    }

    // A hub that sends more than its listing says must not fill the disk: the transfer ends at the
    // listed size (or before a byte is written, when the answer announces more) and what arrived
    // is deleted, since it is no prefix of the listed file.
    void aDownloadLargerThanListedIsCutAndDeleted_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<QString>("message");
        QTest::newRow("sends past the listed size")
            << true << "Download of ggml-tiny.bin was refused and deleted: The download is larger than the expected 65536 bytes.";
        QTest::newRow("announces more than listed")
            << false << "Download of ggml-tiny.bin was refused and deleted: The download announces 33554432 bytes, more than the expected 65536.";
    }

    void aDownloadLargerThanListedIsCutAndDeleted()
    {
        QFETCH(bool, chunked);
        QFETCH(QString, message);
        constexpr qint64 listed = 64 * 1024;
        constexpr qint64 served = 32 * 1024 * 1024;
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", modelBytes(int(served))).listedSize = listed;
        hub.sendWithoutLength(chunked);

        // Watches the partial file while the download runs.
        const QString partial = qEnvironmentVariable("XDG_DATA_HOME") + '/' + kTinyFolder + "/ggml-tiny.bin.part";
        std::atomic_bool done{false};
        std::atomic<qint64> largest{0};
        std::thread watcher([&] {
            while (!done) {
                largest = std::max<qint64>(largest, QFileInfo(partial).size());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const QString error = downloadError(WhisperModelSize::tiny, sourceOf(hub));
        done = true;
        watcher.join();

        QCOMPARE(error, message);
        QVERIFY2(largest <= listed, qPrintable(QString::number(largest)));
        QCOMPARE(filesOnDisk(), QStringList{});
        QVERIFY2(hub.bytesServed() < served / 2, qPrintable(QString::number(hub.bytesServed())));
    }

    void anEndlessListingIsCut()
    {
        EndlessBody endless;
        LocalHttpServer server;
        server.server().Get("/api/models/ggerganov/whisper.cpp/tree/main", [&](const httplib::Request&, httplib::Response& res) {
            endless.serveChunked(res, 200, "[{\"type\":\"file\",\"size\":1,\"path\":\"");
        });
        server.start();
        QCOMPARE(downloadError(WhisperModelSize::tiny, {QUrl(server.baseUrl()), "ggerganov/whisper.cpp"}),
                 "The model hub's file listing of ggerganov/whisper.cpp could not be read: "
                 "The answer is larger than the limit of 4 MiB.");
        QVERIFY2(endless.produced() < endless.cap() / 2, qPrintable(QString::number(endless.produced())));
        QCOMPARE(filesOnDisk(), QStringList{});
    }

    void aListingWithoutTheVerifiedFileFailsClearly()
    {
        FakeModelHub hub;
        hub.publish("ggml-base.bin", modelBytes(100));
        hub.publish("ggml-small.bin", modelBytes(100)).listedSha256.clear();
        const ModelHubSource source = sourceOf(hub);

        QCOMPARE(downloadError(WhisperModelSize::tiny, source),
                 "The model hub lists no file ggml-tiny.bin in ggerganov/whisper.cpp");
        QCOMPARE(downloadError(WhisperModelSize::small, source),
                 "The model hub gives no SHA-256 for ggml-small.bin, so it cannot be verified");
        QCOMPARE(downloadError(WhisperModelSize::tiny, {source.endpoint, "someone/else"}),
                 "The model hub answered 404 to the file listing of someone/else");
        QCOMPARE(hub.fileRequests(), 0);
        QCOMPARE(filesOnDisk(), QStringList{});

        QVERIFY(downloadError(WhisperModelSize::base, {closedPortUrl(), source.repositoryId})
                    .startsWith("Could not reach the model hub: "));
    }

    void twoDownloadsOfOneVariantNeverOverlap()
    {
        FakeModelHub hub;
        const QByteArray model = modelBytes(2 * 1024 * 1024);
        hub.publish("ggml-base.bin", model);
        const ModelHubSource source = sourceOf(hub);
        QFuture<QString> first = QtConcurrent::run([&] { return ModelDownloader::downloadVariant(WhisperModelSize::base, source, {}); });
        QFuture<QString> second = QtConcurrent::run([&] { return ModelDownloader::downloadVariant(WhisperModelSize::base, source, {}); });
        QCOMPARE(first.result(), second.result());
        // The second waited for the first and found the folder complete.
        QCOMPARE(hub.fileRequests(), 1);
        QVERIFY(readFile(first.result() + "/ggml-base.bin") == model);
    }
};

MURMORA_TEST_MAIN(ModelDownloaderTest)
#include "ModelDownloaderTest.moc"
