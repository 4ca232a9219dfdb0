#include "FakeAccessibilityTrust.h"
#include "FakeKeychain.h"
#include "FakePasteboard.h"
#include "FakeSystemSettings.h"
#include "FakeSystemSounds.h"
#include "TabFixture.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "platform/UserDefaults.h"
#include "services/update/UpdateService.h"
#include "views/menu/MenuBarView.h"
#include "views/onboarding/OnboardingWindow.h"
#include "views/settings/GeneralTab.h"
#include "views/settings/ModelsTab.h"
#include "views/settings/SettingsWindow.h"

#include <QMenu>
#include <QPushButton>

#include <memory>

namespace {

QPushButton* visibleButton(QWidget& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisibleTo(&window))
            return button;
    }
    return nullptr;
}

TranscriptionEntry entry(const QString& text)
{
    TranscriptionEntry e;
    e.originalText = text;
    e.cleanedText = text;
    return e;
}

}  // namespace

class ViewsScreenshotTest : public QObject
{
    Q_OBJECT

    FakeKeychain m_keychain;
    FakeSystemSounds m_sounds;
    FakePasteboard m_pasteboard;
    FakeAccessibilityTrust m_trust;
    FakeSystemSettings m_systemSettings;
    std::unique_ptr<AppState> m_model;

private Q_SLOTS:
    void init()
    {
        m_trust.trusted = false;  // shows the warnings and the settings buttons
        m_model = std::make_unique<AppState>(UserDefaults::standard(), m_keychain, m_sounds, m_pasteboard, m_trust);
    }

    void menu()
    {
        m_model->setIsModelLoaded(true);
        m_model->setModelLoadFailed(true);
        m_model->setLastTranscription(QStringLiteral("नमस्ते, this is the last dictation & it runs on long enough "
                                                     "to need a second line in the menu."));
        QList<TranscriptionEntry> history;
        for (const char* text : {"शुद्ध हिंदी में लिखा गया वाक्य", "Ship it, now.",
                                 "A much longer dictation that will not fit on one row of the menu at all, so it "
                                 "is cut at the end",
                                 "Remind me tomorrow.", "Fish & chips", "The sixth entry"})
            history << entry(QString::fromUtf8(text));
        m_model->setTranscriptionHistory(history);
        UpdateService updates;
        MenuBarView view(*m_model, updates, m_trust, m_pasteboard, m_systemSettings, [] {});
        QMenu menu;
        view.populate(menu);
        menu.popup(QPoint(0, 0));
        saveDrawing(menu, QStringLiteral("menu.png"));
        menu.hide();
    }

    void generalAndModelsTabs()
    {
        GeneralTab general(*m_model, m_trust, m_systemSettings);
        general.resize(880, 1250);  // the whole column, beyond the scrolled height
        saveDrawing(general, QStringLiteral("settings-general-tab.png"));
        ModelsTab models(*m_model);
        models.resize(880, 580);
        m_model->setIsModelDownloading(true);
        m_model->setModelDownloadProgress(0.4);
        saveDrawing(models, QStringLiteral("settings-models-tab.png"));
        m_model->setIsModelDownloading(false);
    }

    void settingsWindow()
    {
        UserDefaults::standard().set(QStringLiteral("settingsTabSchemaVersion"), qint64(1));
        UserDefaults::standard().set(QStringLiteral("settingsLastTab"), QStringLiteral("general"));
        SettingsWindow window(*m_model, UserDefaults::standard());
        saveDrawing(window, QStringLiteral("settings-window.png"));
    }

    void firstRunSteps()
    {
        OnboardingWindow window(*m_model, UserDefaults::standard(), m_trust, m_systemSettings, [] { return true; },
                                [] { return true; });
        saveDrawing(window, QStringLiteral("first-run-step-0.png"));
        visibleButton(window, QStringLiteral("Next"))->click();
        saveDrawing(window, QStringLiteral("first-run-step-1.png"));
        visibleButton(window, QStringLiteral("Use Clipboard Instead"))->click();
        saveDrawing(window, QStringLiteral("first-run-step-2.png"));
    }
};

MURMORA_TEST_GUI_MAIN(ViewsScreenshotTest)
#include "ViewsScreenshotTest.moc"
