#include "AppStateFixture.h"
#include "DebugLogLines.h"
#include "TestEnvironment.h"

#include <QSignalSpy>

namespace {

// Counts the model loads that switching cloud transcription off asks for.
class LoadCountingAppState : public AppState
{
public:
    using AppState::AppState;
    int loads = 0;

protected:
    QFuture<void> loadModel() override
    {
        ++loads;
        return QtFuture::makeReadyFuture();
    }
};

using Store = std::function<void(UserDefaults&)>;
using Read = std::function<QVariant(const AppState&)>;

}  // namespace

class AppStateSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshStoreGivesTheDefaults()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        QCOMPARE(model.selectedModel(), WhisperModelSize::base);
        QCOMPARE(model.outputMode(), OutputMode::clean);
        QCOMPARE(model.selectedLLMProvider(), LLMProvider::groq);
        QCOMPARE(model.pttKey(), PTTKey::leftOption);
        QCOMPARE(model.chunkDuration(), 2.0);
        QCOMPARE(model.silenceThreshold(), 0.04f);
        QCOMPARE(model.listeningLabel(), QStringLiteral("Korvane"));
        QVERIFY(!model.hindiMode());
        QVERIFY(!model.useCloudTranscription());
        QVERIFY(model.autoTypeEnabled() && model.llmCleanupEnabled() && model.smartListsEnabled() &&
                model.soundEnabled() && model.smartPunctuationEnabled() && model.scratchThatEnabled());
        QCOMPARE(model.customStyleInstructions(), QString());
        QCOMPARE(model.customVocabulary(), QString());
    }

    void storedValuesReadByTheirRules_data()
    {
        QTest::addColumn<Store>("store");
        QTest::addColumn<Read>("read");
        QTest::addColumn<QVariant>("expected");

        auto set = [](const char* key, UserDefaults::Value value) {
            return Store([key, value](UserDefaults& d) { d.set(QLatin1String(key), value); });
        };
        const Read autoType = [](const AppState& m) { return QVariant(m.autoTypeEnabled()); };
        const Read hindi = [](const AppState& m) { return QVariant(m.hindiMode()); };
        const Read chunk = [](const AppState& m) { return QVariant(m.chunkDuration()); };
        const Read threshold = [](const AppState& m) { return QVariant(m.silenceThreshold()); };
        const Read label = [](const AppState& m) { return QVariant(m.listeningLabel()); };
        const Read mode = [](const AppState& m) { return QVariant(rawValue(m.outputMode())); };
        const Read model = [](const AppState& m) { return QVariant(rawValue(m.selectedModel())); };
        const Read provider = [](const AppState& m) { return QVariant(rawValue(m.selectedLLMProvider())); };
        const Read ptt = [](const AppState& m) { return QVariant(rawValue(m.pttKey())); };

        QTest::newRow("switch on: stored false") << set("autoTypeEnabled", false) << autoType << QVariant(false);
        QTest::newRow("switch on: stored as a string") << set("autoTypeEnabled", QStringLiteral("false")) << autoType
                                                       << QVariant(true);
        QTest::newRow("switch on: stored as a number") << set("autoTypeEnabled", qint64{0}) << autoType << QVariant(true);
        QTest::newRow("switch off: stored true") << set("hindiMode", true) << hindi << QVariant(true);
        QTest::newRow("switch off: stored as a string") << set("hindiMode", QStringLiteral("true")) << hindi
                                                        << QVariant(false);
        QTest::newRow("chunk duration 3.5") << set("chunkDuration", 3.5) << chunk << QVariant(3.5);
        QTest::newRow("chunk duration integer 4") << set("chunkDuration", qint64{4}) << chunk << QVariant(4.0);
        QTest::newRow("chunk duration 0") << set("chunkDuration", 0.0) << chunk << QVariant(2.0);
        QTest::newRow("chunk duration negative") << set("chunkDuration", -1.0) << chunk << QVariant(2.0);
        QTest::newRow("threshold 0.1") << set("silenceThreshold", 0.1) << threshold << QVariant(0.1f);
        QTest::newRow("threshold 0") << set("silenceThreshold", 0.0) << threshold << QVariant(0.04f);
        QTest::newRow("label") << set("listeningLabel", QStringLiteral("Ears")) << label << QVariant("Ears");
        QTest::newRow("label empty") << set("listeningLabel", QString()) << label << QVariant("Korvane");
        QTest::newRow("mode summary") << set("outputMode", QStringLiteral("summary")) << mode << QVariant("summary");
        QTest::newRow("mode other case") << set("outputMode", QStringLiteral("Raw")) << mode << QVariant("clean");
        QTest::newRow("mode unknown word") << set("outputMode", QStringLiteral("terse")) << mode << QVariant("clean");
        QTest::newRow("model turbo") << set("selectedModel", QStringLiteral("large-v3_turbo")) << model
                                     << QVariant("large-v3_turbo");
        QTest::newRow("model case name") << set("selectedModel", QStringLiteral("largeTurbo")) << model
                                         << QVariant("base");
        QTest::newRow("provider deepseek") << set("selectedLLMProvider", QStringLiteral("deepseek")) << provider
                                           << QVariant("deepseek");
        QTest::newRow("provider case name") << set("selectedLLMProvider", QStringLiteral("openRouter")) << provider
                                            << QVariant("groq");
        QTest::newRow("ptt right shift") << set("pttKey", QStringLiteral("rightShift")) << ptt << QVariant("rightShift");
        QTest::newRow("ptt unknown") << set("pttKey", QStringLiteral("capsLock")) << ptt << QVariant("leftOption");
        QTest::newRow("enum stored as a Boolean") << set("outputMode", true) << mode << QVariant("clean");
    }

    void storedValuesReadByTheirRules()
    {
        QFETCH(Store, store);
        QFETCH(Read, read);
        QFETCH(QVariant, expected);
        AppStateFixture f(store);
        AppState model(MODEL_ARGS(f));
        QCOMPARE(read(model), expected);
    }

    void readingAFallbackLeavesTheStoredTextAlone()
    {
        AppStateFixture f([](UserDefaults& d) {
            d.set(QStringLiteral("outputMode"), QStringLiteral("CLEAN"));
            d.set(QStringLiteral("selectedModel"), QStringLiteral("huge"));
        });
        AppState model(MODEL_ARGS(f));
        QCOMPARE(model.outputMode(), OutputMode::clean);
        QCOMPARE(model.selectedModel(), WhisperModelSize::base);
        QCOMPARE(f.defaults.stringValue(QStringLiteral("outputMode")), std::optional<QString>("CLEAN"));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("selectedModel")), std::optional<QString>("huge"));
    }

    void settersStoreTheirValues()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        model.setSelectedModel(WhisperModelSize::largeTurbo);
        model.setOutputMode(OutputMode::raw);
        model.setSelectedLLMProvider(LLMProvider::openRouter);
        model.setPttKey(PTTKey::rightCmd);
        model.setAutoTypeEnabled(false);
        model.setChunkDuration(5.0);
        model.setListeningLabel(QStringLiteral("Hi"));

        QCOMPARE(f.defaults.stringValue(QStringLiteral("selectedModel")), std::optional<QString>("large-v3_turbo"));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("outputMode")), std::optional<QString>("raw"));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("selectedLLMProvider")), std::optional<QString>("openrouter"));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("pttKey")), std::optional<QString>("rightCmd"));
        QCOMPARE(f.defaults.boolValue(QStringLiteral("autoTypeEnabled")), std::optional<bool>(false));
        QCOMPARE(model.chunkDuration(), 5.0);
        QCOMPARE(model.listeningLabel(), QStringLiteral("Hi"));
    }

    void assignmentsNotifyOnlyOnChangeButHistoryAlways()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        QSignalSpy loaded(&model, &AppState::isModelLoadedChanged);
        QSignalSpy error(&model, &AppState::cloudTranscriptionErrorChanged);
        QSignalSpy history(&model, &AppState::transcriptionHistoryChanged);

        model.setIsModelLoaded(false);
        model.setCloudTranscriptionError(std::nullopt);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(error.count(), 0);
        model.setIsModelLoaded(true);
        model.setIsModelLoaded(true);
        model.setCloudTranscriptionError(QStringLiteral("x"));
        model.setCloudTranscriptionError(QStringLiteral("x"));
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(error.count(), 1);

        model.setTranscriptionHistory({});
        model.setTranscriptionHistory({});
        QCOMPARE(history.count(), 2);
    }

    void cloudSwitchIsReadOnceAndWrittenBack()
    {
        AppStateFixture f([](UserDefaults& d) { d.set(QStringLiteral("useCloudTranscription"), true); });
        LoadCountingAppState model(MODEL_ARGS(f));
        QVERIFY(model.useCloudTranscription());
        // Read once: a later change in the store is not seen.
        f.defaults.set(QStringLiteral("useCloudTranscription"), false);
        QVERIFY(model.useCloudTranscription());

        QSignalSpy changed(&model, &AppState::useCloudTranscriptionChanged);
        model.setUseCloudTranscription(true);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.defaults.boolValue(QStringLiteral("useCloudTranscription")), std::optional<bool>(true));
    }

    void switchingCloudOffReloadsTheModelEveryTime()
    {
        AppStateFixture f;
        LoadCountingAppState model(MODEL_ARGS(f));
        model.setUseCloudTranscription(false);
        QTRY_COMPARE(model.loads, 1);
        model.setUseCloudTranscription(false);
        QTRY_COMPARE(model.loads, 2);
        QCOMPARE(f.defaults.boolValue(QStringLiteral("useCloudTranscription")), std::optional<bool>(false));
    }

    void switchingCloudOnMarksTheModelReadyOnlyWithAGroqKey()
    {
        AppStateFixture f;
        LoadCountingAppState model(MODEL_ARGS(f));
        model.setUseCloudTranscription(true);
        QVERIFY(!model.isModelLoaded());

        model.setGroqApiKey(QStringLiteral("gsk_test"));
        model.setUseCloudTranscription(true);
        QVERIFY(model.isModelLoaded());
        QCoreApplication::processEvents();
        QCOMPARE(model.loads, 0);
    }

    void soundsPlayOnlyWhenOnAndLogOnlyWhenPlayed()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        model.playRecordingSound(QStringLiteral("Tink"));
        model.playRecordingSound(QStringLiteral("Basso"));
        model.setSoundEnabled(false);
        model.playRecordingSound(QStringLiteral("Pop"));

        QCOMPARE(f.sounds.played, QStringList{QStringLiteral("Tink")});
        QCOMPARE(f.sounds.lastVolume, 0.3);
        const QStringList soundLines = debugLogLines().filter(QStringLiteral("Sound played"));
        QCOMPARE(soundLines, QStringList{QStringLiteral("Sound played: Tink (vol 0.3)")});
    }
};

MURMORA_TEST_MAIN(AppStateSettingsTest)
#include "AppStateSettingsTest.moc"
