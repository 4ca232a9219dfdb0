#include "AppStateFixture.h"
#include "FakeGlobalHotkeys.h"
#include "FakeModifierKeyMonitor.h"
#include "TestEnvironment.h"
#include "services/desktop/HotkeyService.h"

namespace {

// The fields the status line reads, set on a model by name.
struct Situation
{
    bool micLost = false;
    bool loadFailed = false;
    bool cloud = false;
    bool fallback = false;
    bool trusted = true;
    bool autoType = true;
    bool downloading = false;
    double progress = 0.0;
    bool groqKey = false;
    std::optional<QString> cloudError{};
    bool recording = false;
    bool loaded = true;
    bool processing = false;
};

// Reaches the fields that only the dictation control writes.
class StatusAppState : public AppState
{
public:
    using AppState::AppState;

    void apply(const Situation& s)
    {
        setAutoTypeEnabled(s.autoType);
        if (s.groqKey)
            setGroqApiKey(QStringLiteral("gsk"));
        setUseCloudTranscription(s.cloud);
        setModelLoadFailed(s.loadFailed);
        setAccessibilityFallbackActive(s.fallback);
        setIsModelDownloading(s.downloading);
        setModelDownloadProgress(s.progress);
        setIsModelLoaded(s.loaded);
        setIsProcessing(s.processing);
        if (s.micLost) {
            m_micAuthorized = false;
            startRecording();
        }
        if (s.recording) {
            setIsModelLoaded(true);
            startRecording();
            setIsModelLoaded(s.loaded);
        }
        setCloudTranscriptionError(s.cloudError);
    }

protected:
    QFuture<void> loadModel() override { return QtFuture::makeReadyFuture(); }
    bool isMicrophoneAuthorized() const override { return m_micAuthorized; }

private:
    bool m_micAuthorized = true;
};

}  // namespace

Q_DECLARE_METATYPE(Situation)

class StatusTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstHoldingConditionGivesTheText_data()
    {
        QTest::addColumn<Situation>("situation");
        QTest::addColumn<QString>("expected");
        const QString micLost = QStringLiteral("Mic access revoked — fix in your desktop's Sound settings");
        const QString copied = QStringLiteral("Text copied to clipboard — auto-type needs XTest keyboard control");

        QTest::newRow("mic lost beats a download")
            << Situation{.micLost = true, .loadFailed = true, .downloading = true} << micLost;
        QTest::newRow("failed download, local") << Situation{.loadFailed = true}
                                                << QStringLiteral("Model download failed — Retry below");
        QTest::newRow("failed download hidden in cloud")
            << Situation{.loadFailed = true, .cloud = true, .groqKey = true}
            << QStringLiteral("Ready (Cloud) — Super+D to start");
        QTest::newRow("fallback, untrusted") << Situation{.fallback = true, .trusted = false} << copied;
        QTest::newRow("fallback, trusted again") << Situation{.fallback = true} << QStringLiteral("Ready — Super+D to start");
        QTest::newRow("fallback, auto-type off") << Situation{.fallback = true, .trusted = false, .autoType = false}
                                                 << QStringLiteral("Ready — Super+D to start");
        QTest::newRow("download 42.7 %") << Situation{.downloading = true, .progress = 0.427}
                                         << QStringLiteral("Downloading model (42%)...");
        QTest::newRow("download 99.9 % drops the fraction") << Situation{.downloading = true, .progress = 0.999}
                                                            << QStringLiteral("Downloading model (99%)...");
        QTest::newRow("download beats cloud and listening")
            << Situation{.cloud = true, .downloading = true, .progress = 0.5, .cloudError = QStringLiteral("e"),
                         .processing = true}
            << QStringLiteral("Downloading model (50%)...");
        QTest::newRow("cloud without key, error stored")
            << Situation{.cloud = true, .cloudError = QStringLiteral("Cloud failed")}
            << QStringLiteral("Set Groq API key in Settings");
        QTest::newRow("cloud error shown while recording")
            << Situation{.cloud = true, .groqKey = true, .cloudError = QStringLiteral("Cloud failed"), .recording = true}
            << QStringLiteral("Cloud failed");
        QTest::newRow("cloud recording") << Situation{.cloud = true, .groqKey = true, .recording = true}
                                         << QStringLiteral("Listening (Cloud)...");
        QTest::newRow("local, no model, recording") << Situation{.recording = true, .loaded = false}
                                                    << QStringLiteral("Loading model...");
        QTest::newRow("local recording") << Situation{.recording = true} << QStringLiteral("Listening...");
        QTest::newRow("processing, local") << Situation{.processing = true} << QStringLiteral("Transcribing...");
        QTest::newRow("processing, cloud") << Situation{.cloud = true, .groqKey = true, .processing = true}
                                           << QStringLiteral("Transcribing...");
        QTest::newRow("ready before the hotkeys exist") << Situation{} << QStringLiteral("Ready — Super+D to start");
    }

    void firstHoldingConditionGivesTheText()
    {
        QFETCH(Situation, situation);
        QFETCH(QString, expected);
        AppStateFixture f;
        f.accessibility.trusted = situation.trusted;
        StatusAppState model(MODEL_ARGS(f));
        model.apply(situation);
        QCOMPARE(model.statusText(), expected);
    }

    void readyNamesTheStoredCombinationOnceTheHotkeysExist()
    {
        AppStateFixture f;
        StatusAppState model(MODEL_ARGS(f));
        FakeGlobalHotkeys globalHotkeys;
        FakeModifierKeyMonitor modifierKeys;
        HotkeyService hotkeys(globalHotkeys, modifierKeys, [] { return 0.0; });
        hotkeys.updateHotkey(0, 0x100 | 0x200);  // Super+Shift+A
        model.setIsModelLoaded(true);
        QCOMPARE(model.statusText(), QStringLiteral("Ready — Super+D to start"));
        model.setHotkeyService(&hotkeys);
        QVERIFY(hotkeys.displayString() != QStringLiteral("Super + D"));
        QCOMPARE(model.statusText(), QStringLiteral("Ready — ") + hotkeys.displayString() + QStringLiteral(" to start"));
        model.setGroqApiKey(QStringLiteral("gsk"));
        model.setUseCloudTranscription(true);
        QCOMPARE(model.statusText(),
                 QStringLiteral("Ready (Cloud) — ") + hotkeys.displayString() + QStringLiteral(" to start"));
    }

    // A combination another program owns is not offered as the way to start; once a free one is
    // chosen it is.
    void aRefusedCombinationIsNotOffered()
    {
        for (const char* key : {"hotkeyKeyCode", "hotkeyModifiers"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        AppStateFixture f;
        StatusAppState model(MODEL_ARGS(f));
        FakeGlobalHotkeys globalHotkeys;
        globalHotkeys.refused = {{2, 256}};
        FakeModifierKeyMonitor modifierKeys;
        HotkeyService hotkeys(globalHotkeys, modifierKeys, [] { return 0.0; });
        hotkeys.registerHotkeys([] {}, [] {});
        model.setHotkeyService(&hotkeys);
        model.setIsModelLoaded(true);
        QCOMPARE(model.statusText(), QStringLiteral("Ready — Super + D is taken; choose another in Settings → General"));
        model.setGroqApiKey(QStringLiteral("gsk"));
        model.setUseCloudTranscription(true);
        QCOMPARE(model.statusText(),
                 QStringLiteral("Ready (Cloud) — Super + D is taken; choose another in Settings → General"));

        hotkeys.updateHotkey(40, 0x1000);
        QCOMPARE(model.statusText(), QStringLiteral("Ready (Cloud) — Ctrl + K to start"));
    }
};

MURMORA_TEST_MAIN(StatusTextTest)
#include "StatusTextTest.moc"
