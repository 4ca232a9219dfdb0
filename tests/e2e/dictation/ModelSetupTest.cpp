#include "DictationFixture.h"
#include "StoredFileShapes.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDirIterator>

#include <sys/stat.h>

// The built program's first start on a new machine fetches the selected model from the hub,
// verifies it and loads it; the next start loads the stored copy without asking the hub.
class ModelSetupTest : public QObject
{
    Q_OBJECT

    static QStringList filesNamed(const QString& folder, const QString& name)
    {
        QStringList found;
        QDirIterator it(folder, {name}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

private Q_SLOTS:
    void firstStartDownloadsAndSecondStartLoadsOffline()
    {
        const QByteArray model = speechTestModel();
        QVERIFY(!model.isEmpty());
        FakeModelHub hub;
        hub.publish(kModelFile, model);
        MurmoraProgram program(QStringLiteral(MURMORA_BINARY));
        pointAtHub(program, hub);

        QVERIFY(program.start());
        QVERIFY2(waitForSetup(program), qPrintable(program.diagnostics()));
        QString missing;
        QVERIFY2(logHoldsInOrder(program.logLines(),
                                 {QStringLiteral("Starting setup..."), QStringLiteral("setup() entered"),
                                  QStringLiteral("Mic permission checked"),
                                  QStringLiteral("Services initialized, hotkey registered"),
                                  QStringLiteral("Cloud check: useCloud=false groqKey=EMPTY"),
                                  QStringLiteral("Loading model: base"),
                                  QStringLiteral("Loading model openai_whisper-base — starting download/verify"),
                                  QStringLiteral("Model openai_whisper-base ready at "),
                                  QStringLiteral("Whisper recognizer initialized (openai_whisper-base)"),
                                  QStringLiteral("Model loaded successfully (attempt 1)"),
                                  QStringLiteral("Model load complete"),
                                  QStringLiteral("Setup done. Model loaded: true"),
                                  QStringLiteral("Setup done. Model loaded: true")},
                                 &missing),
                 qPrintable(QStringLiteral("no \"%1\" in order\n").arg(missing) + program.diagnostics()));
        QCOMPARE(program.logCount(QStringLiteral("MODEL LOAD ERROR")), 0);
        // One download, and what landed on disk is the hub's file byte for byte.
        QCOMPARE(hub.fileRequests(), 1);
        const QStringList stored = filesNamed(program.dataPath(), kModelFile);
        QCOMPARE(stored.size(), 1);
        QFile file(stored.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(model, QCryptographicHash::Sha256));
        file.close();
        QVERIFY(program.stop());

        QFile::remove(program.logPath());
        const int listings = hub.listingRequests();
        QVERIFY(program.start());
        QVERIFY2(waitForSetup(program), qPrintable(program.diagnostics()));
        QVERIFY2(logHoldsInOrder(program.logLines(),
                                 {QStringLiteral("Loading model: base"),
                                  QStringLiteral("Model openai_whisper-base found on disk — loading offline"),
                                  QStringLiteral("Whisper recognizer initialized (openai_whisper-base)"),
                                  QStringLiteral("Model loaded successfully (attempt 1)"),
                                  QStringLiteral("Setup done. Model loaded: true")},
                                 &missing),
                 qPrintable(QStringLiteral("no \"%1\" in order\n").arg(missing) + program.diagnostics()));
        QCOMPARE(program.logCount(QStringLiteral("Loading model openai_whisper-base — starting download")), 0);
        QCOMPARE(hub.listingRequests(), listings);
        QCOMPARE(hub.fileRequests(), 1);
        QVERIFY(program.stop());
    }
    // Planted at the partial download before a start: the link or FIFO itself is removed with one
    // line, nothing outside the store is written, and the model is downloaded afresh and loads;
    // started under umask 000, the store is still its user's alone.
    void aLinkOrFifoAtThePartialDownloadIsRemovedAtStart_data()
    {
        QTest::addColumn<bool>("link");
        QTest::addColumn<QString>("said");
        QTest::newRow("link to an outside file") << true << "a symbolic link";
        QTest::newRow("FIFO") << false << "a FIFO";
    }
    void aLinkOrFifoAtThePartialDownloadIsRemovedAtStart()
    {
        QFETCH(bool, link);
        QFETCH(QString, said);
        FakeModelHub hub;
        hub.publish(kModelFile, speechTestModel());
        MurmoraProgram program(QStringLiteral(MURMORA_BINARY));
        pointAtHub(program, hub);
        const QString folder = program.dataPath() + "/models/huggingface/models/ggerganov/whisper.cpp/openai_whisper-base";
        QVERIFY(QDir().mkpath(folder));
        const QString partial = folder + '/' + kModelFile + ".part";
        const QString outside = program.root() + "/outside.bin";
        QFile outsideFile(outside);
        QVERIFY(outsideFile.open(QIODevice::WriteOnly));
        outsideFile.write(QByteArray(112, 'o'));
        outsideFile.close();
        QVERIFY(link ? makeSymlink(outside, partial) : makeFifo(partial));

        const mode_t umask = ::umask(0);
        const bool started = program.start();
        ::umask(umask);
        QVERIFY(started);
        QVERIFY2(waitForSetup(program), qPrintable(program.diagnostics()));
        QCOMPARE(program.logLinesStartingWith("Model store: "),
                 QStringList{"Model store: " + partial + " was " + said + ", not a regular file — removed it"});
        QVERIFY2(program.logCount("Setup done. Model loaded: true") > 0, qPrintable(program.diagnostics()));
        QCOMPARE(QFileInfo(outside).size(), 112);
        QCOMPARE(hub.fileRequests(), 1);
        QCOMPARE(modeOf(program.dataPath() + "/models"), 0700);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(folder + '/' + kModelFile), 0600);
        QCOMPARE(modeOf(folder + "/manifest.json"), 0600);
        QVERIFY(program.stop());
    }
};

MURMORA_TEST_MAIN(ModelSetupTest)
#include "ModelSetupTest.moc"
