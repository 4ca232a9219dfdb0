#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "FakeModelHub.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeStartupWaits.h"
#include "ModelLockHolder.h"
#include "SyntheticModel.h"
#include "TestEnvironment.h"

#include "platform/UserDefaults.h"
#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelStore.h"
#include "services/recognition/TranscriptionService.h"

#include <QDir>
#include <QFileInfo>

// The model load while another Murmora process holds the model store's lock.
class ModelStoreHeldTest : public QObject
{
    Q_OBJECT

    FakeNetworkPaths m_paths;
    FakeStartupWaits m_waits;

private Q_SLOTS:
    // Each attempt waits for the lock up to its bound and fails through the retry path; the
    // status then says why, and the retry once the other process let go downloads and loads.
    void aStoreHeldByAnotherProcessFailsTheLoadAndSaysSo()
    {
        FakeModelHub hub;
        hub.publish("ggml-tiny.bin", syntheticModel());
        UserDefaults::standard().set(kModelHubEndpointSetting, hub.baseUrl());
        AppStateFixture f([](UserDefaults& d) { d.set("selectedModel", QString("tiny")); });
        AppState model(MODEL_ARGS(f));
        AppState::StartupDependencies dependencies;
        m_paths.onStart = NetworkPathStatus::satisfied;
        dependencies.networkPathMonitor = m_paths.factory();
        dependencies.waits = &m_waits;
        model.setStartupDependencies(std::move(dependencies));
        TranscriptionService recognition;
        model.setTranscriptionService(&recognition);

        const QString lockPath = ModelStore::variantFolder(WhisperModelSize::tiny, kModelHubRepositoryDefault) + ".lock";
        QVERIFY(QDir().mkpath(QFileInfo(lockPath).absolutePath()));
        ModelLockHolder holder(lockPath);
        QVERIFY(holder.holds());
        clearDebugLog();

        QFuture<void> load = model.loadModel();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 240000);
        QVERIFY(model.modelLoadFailed() && !model.isModelLoaded());
        QCOMPARE(model.statusText(), "Another Murmora process holds the model store — Retry below");
        const QStringList errors = debugLogLines().filter("MODEL LOAD ERROR");
        QCOMPARE(errors.size(), 3);
        for (const QString& line : errors) {
            QVERIFY2(line.endsWith(QStringLiteral("): Another Murmora process holds the model store: process %1 kept "
                                                  "%2 locked for 10 s")
                                       .arg(holder.pid())
                                       .arg(lockPath)),
                     qPrintable(line));
        }
        QCOMPARE(hub.listingRequests() + hub.fileRequests(), 0);
        QCOMPARE(debugLogCount("Model load FAILED after all retries — Retry button shown"), 1);

        holder.release();
        load = model.loadModel();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 120000);
        QVERIFY(model.isModelLoaded() && !model.modelLoadFailed());
        QVERIFY(recognition.recognizer());
        QCOMPARE(hub.fileRequests(), 1);
    }
};

MURMORA_TEST_MAIN(ModelStoreHeldTest)
#include "ModelStoreHeldTest.moc"
