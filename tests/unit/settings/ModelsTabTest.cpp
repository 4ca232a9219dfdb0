#include "FakeAccessibilityTrust.h"
#include "FakeKeychain.h"
#include "FakePasteboard.h"
#include "FakeSystemSounds.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "platform/UserDefaults.h"
#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelManifest.h"
#include "services/recognition/ModelStore.h"
#include "services/recognition/TranscriptionService.h"
#include "views/settings/ModelsTab.h"

#include <QDir>
#include <QFile>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QSlider>

#include <memory>

namespace {

class CountingModel : public AppState
{
public:
    using AppState::AppState;
    QFuture<void> loadModel() override
    {
        loadedSizes << rawValue(selectedModel());
        return QtFuture::makeReadyFuture();
    }
    QStringList loadedSizes;
};

QStringList labelTexts(QWidget& parent)
{
    QStringList texts;
    for (QLabel* label : parent.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&parent))
            texts << label->text();
    }
    return texts;
}

// Puts a complete variant folder of `size` into the model store, as a finished download leaves it.
void placeModelOnDisk(WhisperModelSize size)
{
    const ModelHubSource source = ModelHubSource::fromSettings();
    const QString folder = ModelStore::variantFolder(size, source.repositoryId);
    QVERIFY(QDir().mkpath(folder));
    QFile file(QDir(folder).filePath(ModelStore::modelFileName(size)));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("model") == 5);
    // The tab only reports what the store holds; the digest is never read for that.
    ModelManifest{source.repositoryId, ModelStore::modelFileName(size), 5, QString(64, 'a')}.write(folder);
}

// The state the "Installed Models" row of `size` reads.
QString installedState(QWidget& tab, WhisperModelSize size)
{
    const QList<QLabel*> labels = tab.findChildren<QLabel*>();
    for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        if (labels[i]->text() == displayName(size))
            return labels[i + 1]->text();
    return {};
}

}  // namespace

class ModelsTabTest : public QObject
{
    Q_OBJECT

    FakeKeychain m_keychain;
    FakeSystemSounds m_sounds;
    FakePasteboard m_pasteboard;
    FakeAccessibilityTrust m_trust;
    TranscriptionService m_recognition;
    std::unique_ptr<CountingModel> m_model;

private Q_SLOTS:
    void init()
    {
        for (const char* key : {"selectedModel", "chunkDuration", "silenceThreshold"})
            UserDefaults::standard().remove(QString::fromLatin1(key));
        QDir(ModelStore::hubFolder()).removeRecursively();
        m_model = std::make_unique<CountingModel>(UserDefaults::standard(), m_keychain, m_sounds, m_pasteboard, m_trust);
    }
    void cleanup() { m_model.reset(); }

    void pickingASizeStoresItAndLoadsOnlyOnAChange()
    {
        ModelsTab tab(*m_model);
        auto* picker = tab.findChild<QComboBox*>();
        QCOMPARE(picker->currentText(), QStringLiteral("Base (~140 MB)"));
        QCOMPARE(picker->count(), 5);
        picker->setCurrentIndex(1);  // base again: nothing
        picker->setCurrentIndex(2);
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("selectedModel")), std::optional<QString>("small"));
        QTRY_COMPARE(m_model->loadedSizes, QStringList{"small"});
        picker->setCurrentIndex(0);
        QTRY_COMPARE(m_model->loadedSizes, (QStringList{"small", "tiny"}));
    }

    void activeModelIsChosenWithTheKeyboard()
    {
        ModelsTab tab(*m_model);
        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        auto* picker = tab.findChild<QComboBox*>();
        for (int press = 0; press < 4 && QApplication::focusWidget() != picker; ++press)
            QTest::keyClick(&tab, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), picker);
        QTest::keyClick(picker, Qt::Key_Down);
        QCOMPARE(picker->currentText(), displayName(WhisperModelSize::small));
        QTRY_COMPARE(m_model->loadedSizes, QStringList{"small"});
    }

    void defaultsAndInstalledRows()
    {
        ModelsTab tab(*m_model);
        const QStringList texts = labelTexts(tab);
        QCOMPARE(texts.count(QStringLiteral("Not downloaded")), 5);  // no recognition service yet
        QVERIFY(texts.contains(QStringLiteral("Chunk: 2.0s")));
        QVERIFY(texts.contains(QStringLiteral("Silence: 0.040")));
        QVERIFY(!texts.contains(QStringLiteral("Downloading...")));
        const QList<QSlider*> sliders = tab.findChildren<QSlider*>();
        QCOMPARE(sliders[0]->value(), sliders[0]->minimum());
    }

    // The pop-up keeps the width of its items; a wide tab does not stretch it.
    void activeModelPopUpKeepsItsNaturalWidth()
    {
        ModelsTab tab(*m_model);
        tab.resize(880, 580);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto* picker = tab.findChild<QComboBox*>();
        QCOMPARE(picker->width(), picker->sizeHint().width());
    }

    void slidersStoreTheirValues()
    {
        ModelsTab tab(*m_model);
        const QList<QSlider*> sliders = tab.findChildren<QSlider*>();
        sliders[0]->setValue(sliders[0]->maximum());
        QCOMPARE(UserDefaults::standard().numberValue(QStringLiteral("chunkDuration")), std::optional<double>(8.0));
        sliders[0]->setValue(3);
        QCOMPARE(m_model->chunkDuration(), 3.5);
        sliders[1]->setValue(sliders[1]->minimum());
        QCOMPARE(UserDefaults::standard().numberValue(QStringLiteral("silenceThreshold")),
                 std::optional<double>(double(0.002f)));
        sliders[1]->setValue(sliders[1]->maximum());
        QCOMPARE(m_model->silenceThreshold(), 0.05f);
        QVERIFY(labelTexts(tab).contains(QStringLiteral("Chunk: 3.5s")));
        QVERIFY(labelTexts(tab).contains(QStringLiteral("Silence: 0.050")));
        // A stored value of 0 or less shows the default.
        UserDefaults::standard().set(QStringLiteral("silenceThreshold"), -1.0);
        tab.refresh();
        QVERIFY(labelTexts(tab).contains(QStringLiteral("Silence: 0.040")));
    }

    // Whatever the model reports after the tab was drawn shows at once, without drawing it anew.
    void tabFollowsEveryChangeOfTheModel_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"recognition service set", "model loaded", "load failed", "size selected"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void tabFollowsEveryChangeOfTheModel()
    {
        QFETCH(QString, change);
        const bool serviceComesLater = change == QStringLiteral("recognition service set");
        if (!serviceComesLater)
            m_model->setTranscriptionService(&m_recognition);
        ModelsTab tab(*m_model);
        tab.show();
        QCOMPARE(installedState(tab, WhisperModelSize::tiny), QStringLiteral("Not downloaded"));

        // A load elsewhere (start-up, the menu) puts the tiny model on disk; the model says so.
        placeModelOnDisk(WhisperModelSize::tiny);
        if (serviceComesLater)
            m_model->setTranscriptionService(&m_recognition);
        else if (change == QStringLiteral("model loaded"))
            m_model->setIsModelLoaded(true);
        else if (change == QStringLiteral("load failed"))
            m_model->setModelLoadFailed(true);
        else
            m_model->setSelectedModel(WhisperModelSize::small);
        QTRY_COMPARE(installedState(tab, WhisperModelSize::tiny), QStringLiteral("Downloaded"));
        QCOMPARE(tab.findChild<QComboBox*>()->currentText(), displayName(m_model->selectedModel()));
        QVERIFY(m_model->loadedSizes.isEmpty());
        m_model->setTranscriptionService(nullptr);
    }

    void progressFollowsTheLoad()
    {
        ModelsTab tab(*m_model);
        m_model->setIsModelDownloading(true);
        m_model->setModelDownloadProgress(0.25);
        QVERIFY(labelTexts(tab).contains(QStringLiteral("Downloading...")));
        auto* bar = tab.findChild<QProgressBar*>();
        QCOMPARE(double(bar->value()) / bar->maximum(), 0.25);
        m_model->setIsModelDownloading(false);
        QVERIFY(!labelTexts(tab).contains(QStringLiteral("Downloading...")));
    }
};

MURMORA_TEST_GUI_MAIN(ModelsTabTest)
#include "ModelsTabTest.moc"
