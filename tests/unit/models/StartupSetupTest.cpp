#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "FakeAudioEngine.h"
#include "FakeFocusedTextReader.h"
#include "FakeGlobalHotkeys.h"
#include "FakeKeyEvents.h"
#include "FakeModifierKeyMonitor.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeNotificationCenter.h"
#include "FakeRecordingIndicator.h"
#include "FakeStartupWaits.h"
#include "ModelFixture.h"
#include "TestEnvironment.h"

#include "models/HistoryFormat.h"
#include "services/backend/SupabaseService.h"
#include "services/capture/AudioCaptureService.h"
#include "services/cleanup/LLMCleanupPrompts.h"
#include "services/cleanup/LLMCleanupService.h"
#include "services/cloud/GroqTranscriptionService.h"
#include "services/desktop/AutoTypeService.h"
#include "services/desktop/HotkeyService.h"
#include "services/recognition/TranscriptionService.h"
#include "services/update/UpdateService.h"

#include <QThread>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The desktop behind the services that setup creates.
struct FakeDesktop
{
    FakeAccessibilityTrust trust;
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    FakeModifierKeyMonitor modifiers;
    FakeFocusedTextReader field;
    FakeNotificationCenter notifications;
    FakeGlobalHotkeys hotkeys;
};

// The messages of setup and of the model load, in order; the end of an error line is cut off.
QStringList setupLines()
{
    static const QStringList kept = {
        "setup() entered", "Mic permission checked", "Hotkey registered: ", "Accessibility ",
        "Services initialized", "Cloud check: ", "Cloud transcription mode", "Network ", "Loading model: ",
        "Model loaded successfully", "MODEL LOAD ERROR", "Retrying model load", "Model load FAILED",
        "Model load complete", "Setup done.",
    };
    QStringList lines;
    for (const QString& line : debugLogLines()) {
        if (std::none_of(kept.begin(), kept.end(), [&](const QString& prefix) { return line.startsWith(prefix); }))
            continue;
        lines << (line.startsWith("MODEL LOAD ERROR") ? line.section("): ", 0, 0) + ")" : line);
    }
    return lines;
}

// Runs setup as the program does: on a thread of its own that ends with it, while this (main)
// thread runs the event loop.
bool runSetupOffTheMainThread(AppState& model)
{
    std::atomic<bool> done = false;
    std::thread startup([&] {
        model.setup();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 60000);
    startup.join();
    return finished;
}

}  // namespace

class StartupSetupTest : public QObject
{
    Q_OBJECT

    FakeDesktop m_desktop;
    FakeNetworkPaths m_paths;
    FakeStartupWaits m_waits;
    FakeKeychain m_backendKeychain;
    std::unique_ptr<SupabaseService> m_backend;
    std::unique_ptr<UpdateService> m_updates;

    AppState::StartupDependencies dependencies()
    {
        AppState::StartupDependencies d;
        d.transcriptionService = [] { return std::make_unique<TranscriptionService>(); };
        d.groqTranscriptionService = [] { return std::make_unique<GroqTranscriptionService>(); };
        d.audioService = [] { return std::make_unique<AudioCaptureService>(std::make_shared<FakeAudioEngine>()); };
        d.llmCleanupService = [] {
            return std::make_unique<LLMCleanupService>(LLMCleanupPrompts::baseSystemPrompt(),
                                                       LLMCleanupPrompts::smartListsRule(),
                                                       LLMCleanupPrompts::listsPreDetected());
        };
        d.autoTypeService = [this] {
            FakeDesktop& x = m_desktop;
            return std::make_unique<AutoTypeService>(
                AutoTypeService::Platform{x.trust, x.pasteboard, x.keys, x.modifiers, x.field, x.notifications});
        };
        d.hotkeyService = [this] {
            return std::make_unique<HotkeyService>(m_desktop.hotkeys, m_desktop.modifiers, [] { return 100.0; });
        };
        d.floatingIndicator = [] { return std::make_unique<FakeRecordingIndicator>(); };
        d.networkPathMonitor = m_paths.factory();
        d.backend = m_backend.get();
        d.updateService = m_updates.get();
        d.waits = &m_waits;
        return d;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<SupabaseService>(std::nullopt, m_backendKeychain);
        UserDefaults::standard().set(UpdateService::siteSetting, closedPortUrl().toString());
        m_updates = std::make_unique<UpdateService>();
    }

    void init()
    {
        useUnreachableHubWithoutModels();
        m_paths.reset();
        m_waits.fireAtOnce = false;
        UserDefaults::standard().remove(UpdateService::lastCheckDateKey);
        clearDebugLog();
    }

    void everyStepInOrder_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<bool>("groqKey");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("modelOnDisk");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("lines");

        const QStringList begin = {"setup() entered", "Mic permission checked", "Hotkey registered: Super + D"};
        const QString granted = "Accessibility granted";
        const QString servicesReady = "Services initialized, hotkey registered";
        const QString available = "Network available — proceeding with model load";
        const QStringList loadedAtOnce = {"Loading model: base", "Model loaded successfully (attempt 1)",
                                          "Model load complete", "Setup done. Model loaded: true"};

        QTest::newRow("local model on disk, online")
            << false << false << true << true << true << true
            << begin + QStringList{granted, servicesReady, "Cloud check: useCloud=false groqKey=EMPTY", available}
                   + loadedAtOnce;
        QTest::newRow("cloud with a Groq key: no wait, no load")
            << true << true << true << false << true << true
            << begin + QStringList{granted, servicesReady, "Cloud check: useCloud=true groqKey=SET",
                                   "Cloud transcription mode — ready (no local model needed)",
                                   "Setup done. Model loaded: true"};
        QTest::newRow("cloud without a Groq key loads the local model")
            << true << false << true << true << true << true
            << begin + QStringList{granted, servicesReady, "Cloud check: useCloud=true groqKey=EMPTY", available}
                   + loadedAtOnce;
        QTest::newRow("offline with the model on disk, not trusted")
            << false << false << false << true << false << true
            << begin + QStringList{"Accessibility not granted — prompting user", servicesReady,
                                   "Cloud check: useCloud=false groqKey=EMPTY",
                                   "Network timeout (30s) — proceeding anyway (model may be cached)"}
                   + loadedAtOnce;
        QTest::newRow("a model that fails every time")
            << false << false << true << false << true << false
            << begin + QStringList{granted, servicesReady, "Cloud check: useCloud=false groqKey=EMPTY", available,
                                   "Loading model: base", "MODEL LOAD ERROR (attempt 1/3)",
                                   "Retrying model load in 5s...", available, "MODEL LOAD ERROR (attempt 2/3)",
                                   "Retrying model load in 10s...", available, "MODEL LOAD ERROR (attempt 3/3)",
                                   "Model load FAILED after all retries — Retry button shown",
                                   "Model load complete", "Setup done. Model loaded: false"};
    }

    void everyStepInOrder()
    {
        QFETCH(bool, cloud);
        QFETCH(bool, groqKey);
        QFETCH(bool, online);
        QFETCH(bool, modelOnDisk);
        QFETCH(bool, trusted);
        QFETCH(bool, loaded);
        QFETCH(QStringList, lines);

        AppStateFixture f([&](UserDefaults& d) {
            d.set("useCloudTranscription", cloud);
            d.set("transcriptionHistory", HistoryFormat::encode({TranscriptionEntry{}}));
        });
        AppState model(MODEL_ARGS(f));
        if (groqKey)
            model.setGroqApiKey("gsk-test");
        f.accessibility.trusted = trusted;
        if (online)
            m_paths.onStart = NetworkPathStatus::satisfied;
        else
            m_waits.fireAtOnce = true;  // nothing reports a path: each wait ends at its time-out
        if (modelOnDisk)
            QVERIFY(putModelOnDisk(WhisperModelSize::base));
        model.setStartupDependencies(dependencies());

        QVERIFY(runSetupOffTheMainThread(model));
        QCOMPARE(setupLines(), lines);
        QCOMPARE(model.isModelLoaded(), loaded);
        QCOMPARE(model.modelLoadFailed(), !loaded);
        QVERIFY(!model.isModelDownloading());
        QCOMPARE(model.transcriptionHistory().size(), 1);
        QVERIFY(model.transcriptionService() && model.groqTranscriptionService() && model.audioService() &&
                model.autoTypeService() && model.llmCleanupService() && model.hotkeyService() &&
                model.floatingIndicator());
        QCOMPARE(model.updateService(), m_updates.get());
        if (!loaded) {
            QCOMPARE(m_waits.sleeps(), (std::vector<std::chrono::milliseconds>{5s, 10s}));
            QVERIFY(debugLogText().contains("MODEL LOAD ERROR (attempt 1/3): Could not reach the model hub: "));
        }
        if (cloud && groqKey)
            QCOMPARE(m_paths.started(), 0);
        if (!online)
            QCOMPARE(m_waits.delays().front(), 30s);
        // The update check runs after setup, on its own.
        QTRY_VERIFY(debugLogLines().contains("Update check: no manifest fetched (offline or error)"));
    }

    // A keyring that stalls holds up neither the keys nor a local model load: only the cloud
    // check of cloud mode, which needs the Groq key, follows the keyring's answer, or its silence
    // after 3 s.
    void aStallingKeychainHoldsUpOnlyTheCloudCheck_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<bool>("answers");  // once the keys are registered; else not within 3 s
        QTest::addColumn<QString>("cloudCheck");
        QTest::newRow("local model, keyring silent") << false << false << "Cloud check: useCloud=false groqKey=EMPTY";
        QTest::newRow("cloud, keyring answers late") << true << true << "Cloud check: useCloud=true groqKey=SET";
        QTest::newRow("cloud, keyring silent") << true << false << "Cloud check: useCloud=true groqKey=EMPTY";
    }

    void aStallingKeychainHoldsUpOnlyTheCloudCheck()
    {
        QFETCH(bool, cloud);
        QFETCH(bool, answers);
        QFETCH(QString, cloudCheck);
        AppStateFixture f([&](UserDefaults& d) { d.set("useCloudTranscription", cloud); });
        f.keychain.write("groqApiKey", "gsk-in-the-keyring");
        f.keychain.blockFor(keyringHang);
        AppState model(MODEL_ARGS(f));
        m_paths.onStart = NetworkPathStatus::satisfied;
        QVERIFY(putModelOnDisk(WhisperModelSize::base));
        model.setStartupDependencies(dependencies());

        // The keyring answers once the keys are registered, as one that took a few seconds would.
        std::atomic<bool> stop = false;
        std::thread keyring([&] {
            if (!answers)
                return;
            while (!stop && !debugLogText().contains("PTT registered: "))
                std::this_thread::sleep_for(10ms);
            f.keychain.unblock();
        });
        const bool finished = runSetupOffTheMainThread(model);
        stop = true;
        keyring.join();
        f.keychain.unblock();
        QVERIFY(finished);

        const QStringList lines = debugLogLines();
        const QString all = lines.join('\n');
        const auto at = [&](const QString& prefix) {
            const auto found = std::find_if(lines.begin(), lines.end(), [&](const QString& line) { return line.startsWith(prefix); });
            return found == lines.end() ? qsizetype(-1) : qsizetype(found - lines.begin());
        };
        const qsizetype check = at("Cloud check: ");
        QVERIFY2(check >= 0, qPrintable(all));
        QCOMPARE(lines.at(check), cloudCheck);
        // Only a cloud check that needs the keyring's answer waits for it, and says so when it stays silent.
        const qsizetype silence = at("Keychain did not answer");
        QCOMPARE(silence >= 0, cloud && !answers);
        const qsizetype keysKnown = silence >= 0 ? silence : check;
        for (const QString& keyless : {QStringLiteral("Hotkey registered: "), QStringLiteral("PTT registered: ")})
            QVERIFY2(at(keyless) >= 0 && at(keyless) < keysKnown, qPrintable(keyless + "\n" + all));
        QCOMPARE(at("Loading model: ") >= 0, !(cloud && answers));
        if (cloud && answers)
            QVERIFY(lines.contains("Cloud transcription mode — ready (no local model needed)"));
        QVERIFY(model.isModelLoaded());
    }

    // A setting stored with another type than its own reads as its default; the start says which
    // ones, in one line, by key and never by value.
    void settingsOfAnotherTypeAreNamedOnceAtTheStart()
    {
        AppStateFixture f([](UserDefaults& d) {
            d.set("useCloudTranscription", true);
            d.set("soundEnabled", QStringLiteral("off-value"));
            d.set("chunkDuration", true);
            d.set("outputMode", qint64{7});
            d.set("listeningLabel", QStringLiteral("Fine"));
        });
        AppState model(MODEL_ARGS(f));
        model.setGroqApiKey("gsk-test");
        model.setStartupDependencies(dependencies());
        QVERIFY(runSetupOffTheMainThread(model));
        (void)model.soundEnabled();
        (void)model.chunkDuration();
        const QStringList lines = debugLogLines().filter(QStringLiteral("soundEnabled"));
        QCOMPARE(lines, QStringList{QStringLiteral(
                            "Settings of another type than expected read as their defaults: chunkDuration, outputMode, soundEnabled")});
        QVERIFY(!debugLogText().contains(QStringLiteral("off-value")));
        QTRY_VERIFY(debugLogLines().contains("Update check: no manifest fetched (offline or error)"));
    }

    void servicesWithTimersLiveOnTheMainThread()
    {
        AppStateFixture f([](UserDefaults& d) { d.set("useCloudTranscription", true); });
        AppState model(MODEL_ARGS(f));
        model.setGroqApiKey("gsk-test");
        model.setStartupDependencies(dependencies());
        QVERIFY(runSetupOffTheMainThread(model));  // its thread is gone now
        QCOMPARE(model.autoTypeService()->thread(), QThread::currentThread());
        QCOMPARE(model.hotkeyService()->thread(), QThread::currentThread());

        // A paste through the service setup made checks the field and restores the clipboard.
        m_desktop.pasteboard.text = "what the user had copied";
        m_desktop.field.field = FocusedText{QString(), 0};
        m_desktop.keys.onKeystroke = [this](int, quint64) {
            const QString pasted = m_desktop.pasteboard.fetch().value_or(QString());
            m_desktop.field.field = FocusedText{pasted, int(pasted.size())};
        };
        model.autoTypeService()->pasteText("dictated text ");
        QTRY_VERIFY(debugLogLines().contains("pasteText: verified"));
        QTRY_COMPARE(m_desktop.pasteboard.text, QString("what the user had copied"));
    }
};

MURMORA_TEST_MAIN(StartupSetupTest)
#include "StartupSetupTest.moc"
