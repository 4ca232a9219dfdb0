#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "DictationHarness.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeStartupWaits.h"
#include "ModelFixture.h"
#include "TestEnvironment.h"

#include "services/recognition/TranscriptionService.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

using namespace std::chrono_literals;

class ModelLoadTest : public QObject
{
    Q_OBJECT

    FakeNetworkPaths m_paths;
    FakeStartupWaits m_waits;

    void prepare(AppState& model)
    {
        AppState::StartupDependencies dependencies;
        dependencies.networkPathMonitor = m_paths.factory();
        dependencies.waits = &m_waits;
        model.setStartupDependencies(std::move(dependencies));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The shared pool of a two-core machine, which recognition and requests need.
        QThreadPool::globalInstance()->setMaxThreadCount(2);
    }

    void init()
    {
        useUnreachableHubWithoutModels();
        m_paths.reset();
        m_paths.onStart = NetworkPathStatus::satisfied;
        m_waits.onSleep = nullptr;
        clearDebugLog();
    }

    void withoutARecognitionServiceTheLoadSucceedsAtOnce()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        prepare(model);
        model.setModelLoadFailed(true);
        QFuture<void> load = model.loadModel();
        QTRY_VERIFY(load.isFinished());
        QVERIFY(model.isModelLoaded() && !model.modelLoadFailed() && !model.isModelDownloading());
        QCOMPARE(debugLogLines(), (QStringList{"Loading model: base", "Model loaded successfully (attempt 1)"}));
    }

    void aRetryReadsTheSelectedSizeAgainAfterItsPauseAndNetworkWait()
    {
        AppStateFixture f([](UserDefaults& d) { d.set("selectedModel", QString("small")); });
        AppState model(MODEL_ARGS(f));
        prepare(model);
        TranscriptionService recognition;
        model.setTranscriptionService(&recognition);
        // During the pause the user picks a size that is on disk.
        QVERIFY(putModelOnDisk(WhisperModelSize::tiny));
        m_waits.onSleep = [&](std::chrono::milliseconds) { model.setSelectedModel(WhisperModelSize::tiny); };

        QFuture<void> load = model.loadModel();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 30000);
        QVERIFY(model.isModelLoaded() && !model.modelLoadFailed() && !model.isModelDownloading());
        QVERIFY(recognition.recognizer());
        QCOMPARE(model.modelDownloadProgress(), 1.0);
        QCOMPARE(m_waits.sleeps(), std::vector<std::chrono::milliseconds>{5s});
        QCOMPARE(m_paths.started(), 1);
        QStringList lines = debugLogLines().filter(QRegularExpression("^(Loading model:|MODEL|Retrying|Network|Model loaded)"));
        lines[1] = lines[1].section("): ", 0, 0);
        QCOMPARE(lines, (QStringList{"Loading model: small", "MODEL LOAD ERROR (attempt 1/3",
                                     "Retrying model load in 5s...", "Network available — proceeding with model load",
                                     "Model loaded successfully (attempt 2)"}));
    }

    void anOvertakenLoadLeavesTheFlagsToTheLatest()
    {
        AppStateFixture f([](UserDefaults& d) { d.set("selectedModel", QString("small")); });
        AppState model(MODEL_ARGS(f));
        prepare(model);
        TranscriptionService recognition;
        model.setTranscriptionService(&recognition);

        // The first load fails its first attempt and pauses until the test lets it go on.
        std::atomic<bool> firstPaused = false;
        QSemaphore release;
        m_waits.onSleep = [&](std::chrono::milliseconds) {
            if (!firstPaused.exchange(true))
                release.acquire();
        };
        model.setModelLoadFailed(true);
        QFuture<void> first = model.loadModel();
        QTRY_VERIFY_WITH_TIMEOUT(firstPaused.load(), 30000);
        QVERIFY(model.isModelDownloading() && !model.isModelLoaded() && !model.modelLoadFailed());

        // A second load runs to its end meanwhile and fails: that is where the flags must end.
        QFuture<void> second = model.loadModel();
        QTRY_VERIFY_WITH_TIMEOUT(second.isFinished(), 30000);
        QVERIFY(model.modelLoadFailed() && !model.isModelLoaded() && !model.isModelDownloading());

        // The first one would now find a model, but it was overtaken: it changes nothing.
        QVERIFY(putModelOnDisk(WhisperModelSize::tiny));
        model.setSelectedModel(WhisperModelSize::tiny);
        release.release();
        QTRY_VERIFY_WITH_TIMEOUT(first.isFinished(), 30000);
        QVERIFY(model.modelLoadFailed() && !model.isModelLoaded() && !model.isModelDownloading());
        QVERIFY(!recognition.recognizer());
        QCOMPARE(debugLogCount("Model loaded successfully"), 0);
        QCOMPARE(debugLogCount("Model load FAILED after all retries — Retry button shown"), 1);
    }

    // An interrupted download leaves only its partial file: every attempt's error line, and so
    // the failure the user retries, names the download's failure, not the missing model file.
    void anAttemptWhoseDownloadFailedLogsTheDownloadsError()
    {
        AppStateFixture f([](UserDefaults& d) { d.set("selectedModel", QString("tiny")); });
        AppState model(MODEL_ARGS(f));
        prepare(model);
        TranscriptionService recognition;
        model.setTranscriptionService(&recognition);
        const QString folder = ModelStore::variantFolder(WhisperModelSize::tiny, kModelHubRepositoryDefault);
        QDir().mkpath(folder);
        QFile partial(folder + "/ggml-tiny.bin.part");
        QVERIFY(partial.open(QIODevice::WriteOnly) && partial.write("partial") == 7);
        partial.close();

        QFuture<void> load = model.loadModel();
        QTRY_VERIFY_WITH_TIMEOUT(load.isFinished(), 30000);
        QVERIFY(model.modelLoadFailed());
        const QStringList errors = debugLogLines().filter("MODEL LOAD ERROR");
        QCOMPARE(errors.size(), 3);
        for (const QString& line : errors)
            QVERIFY2(line.contains("): Could not reach the model hub: "), qPrintable(line));
    }

    // Two loads (say the user picks two sizes in the menu) both waiting in their pause after a
    // failed attempt: a dictation meanwhile is recognised and finished as usual.
    void aDictationFinishesWhileTwoLoadsWait()
    {
        DictationHarness h;
        prepare(h.model);
        h.model.localModelLoaded = true;
        h.start();

        std::atomic<int> paused = 0;
        QSemaphore release;
        m_waits.onSleep = [&](std::chrono::milliseconds) {
            ++paused;
            release.acquire();
        };
        QFuture<void> first;
        QFuture<void> second;
        const auto releaseLoads = qScopeGuard([&] {
            release.release(4);
            QVERIFY(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished(); }, 30000));
        });
        first = h.model.loadModel();
        QTRY_COMPARE_WITH_TIMEOUT(paused.load(), 1, 30000);
        second = h.model.loadModel();
        QTRY_COMPARE_WITH_TIMEOUT(paused.load(), 2, 30000);

        h.feedSpeech({QStringLiteral("while the models load")});
        h.stopAndFinish();
        QCOMPARE(h.model.lastTranscription(), QStringLiteral("while the models load"));
    }
};

MURMORA_TEST_MAIN(ModelLoadTest)
#include "ModelLoadTest.moc"
