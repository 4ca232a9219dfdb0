#include "FakeAccessibilityTrust.h"
#include "FakeGlobalHotkeys.h"
#include "FakeKeychain.h"
#include "FakeModifierKeyMonitor.h"
#include "FakePasteboard.h"
#include "FakeSystemSettings.h"
#include "FakeSystemSounds.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "platform/UserDefaults.h"
#include "services/desktop/HotkeyService.h"
#include "views/settings/GeneralTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

constexpr quint32 mrmr = ('M' << 24) | ('R' << 16) | ('M' << 8) | 'R';

template <typename T>
T* withText(QWidget& parent, const QString& text)
{
    for (T* widget : parent.findChildren<T*>()) {
        if (widget->text() == text)
            return widget;
    }
    return nullptr;
}

bool showsText(QWidget& parent, const QString& text)
{
    QLabel* label = withText<QLabel>(parent, text);
    return label && label->isVisibleTo(&parent);
}

}  // namespace

class GeneralTabTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeKeychain> m_keychain;
    FakeSystemSounds m_sounds;
    FakePasteboard m_pasteboard;
    FakeAccessibilityTrust m_trust;
    FakeSystemSettings m_systemSettings;
    FakeGlobalHotkeys m_hotkeys;
    FakeModifierKeyMonitor m_modifiers;
    std::unique_ptr<AppState> m_model;
    std::unique_ptr<GeneralTab> m_tab;
    int m_toggles = 0;

    void withHotkeyService()
    {
        auto* service = new HotkeyService(m_hotkeys, m_modifiers, [] { return 0.0; }, m_model.get());
        service->registerHotkeys([this] { ++m_toggles; }, [] {});
        service->registerPTT([] {}, [] {});
        m_model->setHotkeyService(service);
    }
    GeneralTab& tab()
    {
        if (!m_tab) {
            m_tab = std::make_unique<GeneralTab>(*m_model, m_trust, m_systemSettings);
            m_tab->resize(700, 900);
            m_tab->show();
            m_tab->activateWindow();
            QTest::qWaitForWindowActive(m_tab.get());
        }
        return *m_tab;
    }
    HotkeyPicker& picker() { return *tab().findChild<HotkeyPicker*>(); }
    QString hotkeyRow() { return tab().findChild<QLabel*>(QStringLiteral("hotkeyCombination"))->text(); }
    std::pair<std::optional<qint64>, std::optional<qint64>> storedCombination()
    {
        return {UserDefaults::standard().integerValue(QStringLiteral("hotkeyKeyCode")),
                UserDefaults::standard().integerValue(QStringLiteral("hotkeyModifiers"))};
    }

private Q_SLOTS:
    void init()
    {
        for (const QString& key : UserDefaultsKeys())
            UserDefaults::standard().remove(key);
        m_keychain = std::make_unique<FakeKeychain>();
        m_trust.trusted = true;
        m_systemSettings.opened.clear();
        m_hotkeys = FakeGlobalHotkeys();
        m_toggles = 0;
        m_model = std::make_unique<AppState>(UserDefaults::standard(), *m_keychain, m_sounds, m_pasteboard, m_trust);
    }
    void cleanup()
    {
        m_tab.reset();
        m_model.reset();
    }

    void controlsWriteTheirKeys_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("initially");
        QTest::newRow("hindi") << "Devanagari Hindi (शुद्ध हिंदी)" << "hindiMode" << false;
        QTest::newRow("auto-type") << "Auto-type transcribed text" << "autoTypeEnabled" << true;
        QTest::newRow("cloud") << "Cloud transcription" << "useCloudTranscription" << false;
        QTest::newRow("sound") << "Play sound on recording start/stop" << "soundEnabled" << true;
        QTest::newRow("smart punctuation") << "Smart Punctuation" << "smartPunctuationEnabled" << true;
        QTest::newRow("voice commands") << "\"Scratch That\" Voice Commands" << "scratchThatEnabled" << true;
    }
    void controlsWriteTheirKeys()
    {
        QFETCH(QString, label);
        QFETCH(QString, key);
        QFETCH(bool, initially);
        QCheckBox* box = withText<QCheckBox>(tab(), label);
        QVERIFY(box);
        QCOMPARE(box->isChecked(), initially);
        box->click();
        QCOMPARE(UserDefaults::standard().boolValue(key), std::optional<bool>(!initially));
        // Changed elsewhere, the tab shows the stored value when it is shown again. (The cloud
        // switch is the model's own property, read from the store once at start.)
        if (key == QStringLiteral("useCloudTranscription"))
            m_model->setUseCloudTranscription(initially);
        else
            UserDefaults::standard().set(key, initially);
        tab().hide();
        tab().show();
        QCOMPARE(box->isChecked(), initially);
    }

    void pushToTalkAndCapsuleLabel()
    {
        withHotkeyService();
        auto* picker = tab().findChild<QComboBox*>();
        QStringList items;
        for (int i = 0; i < picker->count(); ++i)
            items << picker->itemText(i);
        QCOMPARE(items.size(), 6);
        QCOMPARE(picker->currentIndex(), 2);  // leftOption
        picker->setCurrentIndex(0);
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("pttKey")), std::optional<QString>("disabled"));
        QCOMPARE(m_modifiers.monitorCount(), 0);  // the service dropped its watch at once

        auto* field = tab().findChild<QLineEdit*>();
        QCOMPARE(field->placeholderText(), QStringLiteral("Korvane"));
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("Ada"));
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("listeningLabel")), std::optional<QString>("Ada"));
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("listeningLabel")), std::optional<QString>(""));
        QCOMPARE(m_model->listeningLabel(), QStringLiteral("Korvane"));
    }

    void groqWarningAndPermissions()
    {
        m_trust.trusted = false;
        QVERIFY(showsText(tab(), QStringLiteral("Add a Groq API key in AI Cleanup tab first")));
        withText<QCheckBox>(tab(), QStringLiteral("Cloud transcription"))->click();
        QVERIFY(showsText(tab(), QStringLiteral("Add a Groq API key in AI Cleanup tab first")));
        QCOMPARE(hotkeyRow(), QStringLiteral("Super + D"));
        QCOMPARE(tab().findChild<QLabel*>(QStringLiteral("hotkeyCombination"))->textFormat(), Qt::PlainText);
        QStringList badges;
        for (PermissionBadge* badge : tab().findChildren<PermissionBadge*>())
            badges << badge->text();
        QCOMPARE(badges, (QStringList{"Granted", "Not granted"}));
        QPushButton* open = withText<QPushButton>(tab(), QStringLiteral("Open Privacy Settings"));
        QVERIFY(open && open->isVisible());
        open->click();
        QCOMPARE(m_systemSettings.opened, QList<SystemSettings::Page>{SystemSettings::Page::privacy});

        m_model->setGroqApiKey(QStringLiteral("gsk"));
        m_trust.trusted = true;
        tab().refresh();
        QVERIFY(!showsText(tab(), QStringLiteral("Add a Groq API key in AI Cleanup tab first")));
        QVERIFY(!open->isVisible());
        QCOMPARE(tab().findChildren<PermissionBadge*>().last()->text(), QStringLiteral("Granted"));
    }

    void recorderMasks_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<qint64>("keyCode");
        QTest::addColumn<qint64>("mask");
        QTest::newRow("Super+Shift+K") << int(Qt::Key_K) << (Qt::MetaModifier | Qt::ShiftModifier) << qint64(40)
                                       << qint64(768);
        QTest::newRow("Ctrl+Alt+Super+Shift+D")
            << int(Qt::Key_D) << (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier)
            << qint64(2) << qint64(6912);
        QTest::newRow("Super+A keeps A's code 0") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::MetaModifier)
                                                  << qint64(0) << qint64(256);
        QTest::newRow("Ctrl+Shift+1 arrives as !") << int(Qt::Key_Exclam)
                                                   << (Qt::ControlModifier | Qt::ShiftModifier) << qint64(18)
                                                   << qint64(4608);
        QTest::newRow("plain K") << int(Qt::Key_K) << Qt::KeyboardModifiers() << qint64(-1) << qint64(-1);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << qint64(-1) << qint64(-1);
    }
    void recorderMasks()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(qint64, keyCode);
        QFETCH(qint64, mask);
        withHotkeyService();
        auto* field = tab().findChild<QLineEdit*>();
        field->setText(QString());
        picker().click();
        QCOMPARE(picker().text(), QStringLiteral("Press key..."));
        field->setFocus();
        QTest::keyClick(field, Qt::Key(key), modifiers);
        QCOMPARE(picker().text(), QStringLiteral("Change"));
        QVERIFY(!picker().isCapturing());
        QVERIFY2(field->text().isEmpty(), "the key that ends a capture is swallowed");
        if (keyCode < 0) {
            QCOMPARE(storedCombination(), (std::pair<std::optional<qint64>, std::optional<qint64>>{}));
            QCOMPARE(hotkeyRow(), QStringLiteral("Super + D"));
        } else {
            QCOMPARE(storedCombination(), (std::pair<std::optional<qint64>, std::optional<qint64>>{keyCode, mask}));
            QCOMPARE(m_hotkeys.find(1)->keyCode, quint32(keyCode));
            QCOMPARE(m_hotkeys.find(1)->modifiers, quint32(mask));
            QCOMPARE(hotkeyRow(), m_model->hotkeyService()->displayString());
        }
        // Outside a capture, typing reaches its field.
        QTest::keyClicks(field, QStringLiteral("ok"));
        QCOMPARE(field->text(), QStringLiteral("ok"));
    }

    void oneCaptureForTwoPressesAndNoServiceMeansNoChange()
    {
        auto* field = tab().findChild<QLineEdit*>();
        field->setText(QString());
        picker().click();
        picker().click();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
        QVERIFY(!picker().isCapturing());
        QCOMPARE(storedCombination(), (std::pair<std::optional<qint64>, std::optional<qint64>>{}));
        QTest::keyClicks(field, QStringLiteral("k"));
        QCOMPARE(field->text(), QStringLiteral("k"));
    }

    void captureOutlivesTheClosedWindowUntilTheNextKeyPress()
    {
        withHotkeyService();
        QLineEdit otherWindow;
        otherWindow.show();
        const auto captureThenCloseTheWindow = [this] {
            picker().click();
            // The settings window releases its tabs when it is closed.
            tab().close();
            m_tab.reset();
        };

        captureThenCloseTheWindow();
        otherWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&otherWindow));
        QTest::keyClick(&otherWindow, Qt::Key_K, Qt::MetaModifier | Qt::ShiftModifier);
        QCOMPARE(storedCombination(), (std::pair<std::optional<qint64>, std::optional<qint64>>{40, 768}));
        QVERIFY2(otherWindow.text().isEmpty(), "the key that ends a capture is swallowed");
        QTest::keyClicks(&otherWindow, QStringLiteral("ok"));
        QCOMPARE(otherWindow.text(), QStringLiteral("ok"));

        // A window opened while a capture runs shows it, and follows its end.
        captureThenCloseTheWindow();
        QCOMPARE(picker().text(), QStringLiteral("Press key..."));
        QTest::keyClick(&picker(), Qt::Key_Escape);
        QCOMPARE(picker().text(), QStringLiteral("Change"));
        QCOMPARE(storedCombination(), (std::pair<std::optional<qint64>, std::optional<qint64>>{40, 768}));
    }

    void grabbedCombinationReachesTheRecorder()
    {
        withHotkeyService();
        picker().click();
        // The re-paste combination is held by the global grab; while our window has the focus the
        // press ends the capture instead of firing the hot key.
        m_hotkeys.press(mrmr, 2);
        QVERIFY(!picker().isCapturing());
        QCOMPARE(storedCombination(), (std::pair<std::optional<qint64>, std::optional<qint64>>{9, 4864}));
        QCOMPARE(hotkeyRow(), QStringLiteral("Ctrl + Shift + Super + V"));
        // No capture: the toggle acts as usual.
        m_hotkeys.press(mrmr, 1);
        QCOMPARE(m_toggles, 1);
    }

private:
    static QStringList UserDefaultsKeys()
    {
        return {"hindiMode", "autoTypeEnabled", "useCloudTranscription", "pttKey", "soundEnabled",
                "listeningLabel", "smartPunctuationEnabled", "scratchThatEnabled", "hotkeyKeyCode", "hotkeyModifiers"};
    }
};

MURMORA_TEST_GUI_MAIN(GeneralTabTest)
#include "GeneralTabTest.moc"
