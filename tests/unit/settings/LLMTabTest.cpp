#include "views/settings/LLMTab.h"
#include "views/settings/LLMTabKeyField.h"

#include "ContrastRatio.h"
#include "TabFixture.h"
#include "TestEnvironment.h"
#include "platform/XdgPlaces.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include <functional>

namespace {

QString keyFilePath() { return XdgPlaces::home() + QStringLiteral("/.config/murmora/.env"); }

void writeKeyFile(const QByteArray& content)
{
    QDir().mkpath(QFileInfo(keyFilePath()).path());
    QFile file(keyFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

SecureAPIKeyField* keyRow(LLMTab& tab, const QString& label)
{
    for (auto* row : tab.findChildren<SecureAPIKeyField*>())
        if (row->label() == label)
            return row;
    return nullptr;
}

QTextEdit* textEditWithPlaceholder(LLMTab& tab, const QString& placeholder)
{
    for (auto* edit : tab.findChildren<QTextEdit*>())
        if (edit->placeholderText() == placeholder)
            return edit;
    return nullptr;
}

// The colour that covers most of a widget as drawn: its fill.
QColor fillOf(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(most))
            most = it.key();
    return QColor(most);
}

const QString kInstructionsPlaceholder = QStringLiteral("e.g. \"Professional tone\", \"Keep it casual\"");
const QString kVocabularyPlaceholder = QStringLiteral("e.g. Kubernetes, Terraform, Netlify, Vite");

}  // namespace

class LLMTabTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QFile::remove(keyFilePath()); }

    void controlsWriteTheirSettings_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("clean-up switch") << "Enable LLM text cleanup" << "llmCleanupEnabled" << QVariant(false);
        QTest::newRow("smart-lists switch") << "Smart lists" << "smartListsEnabled" << QVariant(false);
        QTest::newRow("provider, two down from Groq") << "provider" << "selectedLLMProvider" << QVariant("claude");
        QTest::newRow("output mode segment") << "Summary" << "outputMode" << QVariant("summary");
        QTest::newRow("raw segment") << "Raw" << "outputMode" << QVariant("raw");
        QTest::newRow("custom instructions") << kInstructionsPlaceholder << "customStyleInstructions"
                                             << QVariant("Be brief\nand kind");
        QTest::newRow("custom vocabulary") << kVocabularyPlaceholder << "customVocabulary" << QVariant("Kubectl, Vite");
    }

    void controlsWriteTheirSettings()
    {
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);

        TabFixture f;
        LLMTab tab(f.appState);
        tab.show();
        QVERIFY(!f.defaults.contains(key));  // showing the tab writes nothing

        if (auto* box = childWithText<QCheckBox>(tab, control)) {
            QVERIFY(box->isChecked());
            QTest::mouseClick(box, Qt::LeftButton);
        } else if (auto* segment = childWithText<QPushButton>(tab, control)) {
            QTest::mouseClick(segment, Qt::LeftButton);
        } else if (auto* edit = textEditWithPlaceholder(tab, control)) {
            edit->setFocus();
            const QStringList lines = expected.toString().split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i > 0)
                    QTest::keyClick(edit, Qt::Key_Return);
                QTest::keyClicks(edit, lines[i]);
            }
        } else {
            auto* combo = tab.findChild<QComboBox*>();
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_Down);
            QTest::keyClick(combo, Qt::Key_Down);
        }

        const std::optional<UserDefaults::Value> stored = f.defaults.value(key);
        QVERIFY(stored.has_value());
        if (expected.typeId() == QMetaType::Bool)
            QCOMPARE(std::get<bool>(*stored), expected.toBool());
        else
            QCOMPARE(std::get<QString>(*stored), expected.toString());
    }

    void outputModeDescriptionFollowsTheSelection()
    {
        TabFixture f;
        LLMTab tab(f.appState);
        tab.show();
        QVERIFY(childWithText<QPushButton>(tab, QStringLiteral("Clean (default)"))->isChecked());
        QVERIFY(childWithText<QLabel>(tab, QStringLiteral("LLM polishes punctuation + grammar.")));
        QTest::mouseClick(childWithText<QPushButton>(tab, QStringLiteral("Summary")), Qt::LeftButton);
        QVERIFY(childWithText<QLabel>(tab, QStringLiteral("LLM compresses to 30-50% length.")));
        QTest::mouseClick(childWithText<QPushButton>(tab, QStringLiteral("Raw")), Qt::LeftButton);
        QVERIFY(childWithText<QLabel>(tab, QStringLiteral("Paste exactly as transcribed.")));
        QVERIFY(!childWithText<QLabel>(tab, QStringLiteral("LLM compresses to 30-50% length.")));
    }

    // The Output control: one width for every segment, room around each title, and a selected
    // segment that stands out from the others.
    void outputSegmentsAreEvenAndShowTheSelection()
    {
        TabFixture f;
        LLMTab tab(f.appState);
        saveScreenshot(tab, QStringLiteral("settings-llm-tab-output.png"));
        QList<QPushButton*> segments;
        for (const char* title : {"Raw", "Clean (default)", "Summary"})
            segments << childWithText<QPushButton>(tab, QString::fromLatin1(title));
        for (QPushButton* segment : segments) {
            QCOMPARE(segment->width(), segments[0]->width());
            const int room = segment->width() - segment->fontMetrics().horizontalAdvance(segment->text());
            QVERIFY2(room >= 24, qPrintable(segment->text() + QStringLiteral(": ") + QString::number(room)));
        }
        QVERIFY(segments[1]->isChecked());
        const double selected = contrastRatio(fillOf(*segments[1]), fillOf(*segments[0]));
        QVERIFY2(selected >= 2.0, qPrintable(QString::number(selected)));
    }

    void providerItemsNameModelAndLatency()
    {
        TabFixture f;
        LLMTab tab(f.appState);
        auto* combo = tab.findChild<QComboBox*>();
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        QCOMPARE(items, (QStringList{
                            QStringLiteral("Groq \u00b7 Llama 4 Scout \u00b7 ~100ms"),
                            QStringLiteral("OpenRouter \u00b7 Gemini 3.1 Flash Lite \u00b7 ~200ms"),
                            QStringLiteral("Claude \u00b7 Haiku 4.5 \u00b7 ~200ms"),
                            QStringLiteral("OpenAI \u00b7 GPT-4.1 Nano \u00b7 ~150ms"),
                            QStringLiteral("Gemini \u00b7 Gemini 2.5 Flash \u00b7 ~150ms"),
                            QStringLiteral("Moonshot \u00b7 Kimi K2.5 \u00b7 ~300ms"),
                            QStringLiteral("DeepSeek \u00b7 DeepSeek V3.2 \u00b7 ~200ms"),
                        }));
    }

    void unknownStoredChoicesShowTheDefaultAndStayStored()
    {
        TabFixture f;
        f.defaults.set(QStringLiteral("selectedLLMProvider"), QStringLiteral("Claude"));
        f.defaults.set(QStringLiteral("outputMode"), QStringLiteral("fancy"));
        LLMTab tab(f.appState);
        tab.show();
        QCOMPARE(tab.findChild<QComboBox*>()->currentIndex(), 0);
        QVERIFY(childWithText<QPushButton>(tab, QStringLiteral("Clean (default)"))->isChecked());
        QCOMPARE(f.defaults.stringValue(QStringLiteral("selectedLLMProvider")), QStringLiteral("Claude"));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("outputMode")), QStringLiteral("fancy"));
    }

    void showingTheTabAgainReadsTheSettingsAnew()
    {
        TabFixture f;
        LLMTab tab(f.appState);
        tab.show();
        tab.hide();
        f.appState.setLlmCleanupEnabled(false);
        f.appState.setSelectedLLMProvider(LLMProvider::deepSeek);
        f.appState.setOutputMode(OutputMode::summary);
        f.appState.setCustomVocabulary(QStringLiteral("Vite"));
        f.appState.setApiKey(LLMProvider::gemini, QStringLiteral("g-1"));
        tab.show();
        QVERIFY(!childWithText<QCheckBox>(tab, QStringLiteral("Enable LLM text cleanup"))->isChecked());
        QCOMPARE(tab.findChild<QComboBox*>()->currentIndex(), 6);
        QVERIFY(childWithText<QPushButton>(tab, QStringLiteral("Summary"))->isChecked());
        QCOMPARE(textEditWithPlaceholder(tab, kVocabularyPlaceholder)->toPlainText(), QStringLiteral("Vite"));
        QCOMPARE(keyRow(tab, QStringLiteral("Gemini"))->field()->text(), QStringLiteral("g-1"));
        QVERIFY(keyRow(tab, QStringLiteral("Gemini"))->statusDot()->isLit());
    }

    void eachKeyRowStoresUnderItsProvider_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("storageName");
        QTest::newRow("Groq") << "Groq" << "groqApiKey";
        QTest::newRow("OpenRouter") << "OpenRouter" << "openRouterApiKey";
        QTest::newRow("Claude") << "Claude" << "claudeApiKey";
        QTest::newRow("OpenAI") << "OpenAI" << "openAIApiKey";
        QTest::newRow("Gemini") << "Gemini" << "geminiApiKey";
        QTest::newRow("Moonshot") << "Moonshot" << "moonshotApiKey";
        QTest::newRow("DeepSeek") << "DeepSeek" << "deepSeekApiKey";
    }

    void eachKeyRowStoresUnderItsProvider()
    {
        QFETCH(QString, label);
        QFETCH(QString, storageName);
        TabFixture f;
        // A key left in the settings file by an older version is dropped once the user types one.
        f.defaults.set(storageName, QStringLiteral("old"));
        LLMTab tab(f.appState);
        tab.show();
        SecureAPIKeyField* row = keyRow(tab, label);
        QVERIFY(row);
        QCOMPARE(row->field()->text(), QStringLiteral("old"));
        QCOMPARE(row->field()->echoMode(), QLineEdit::Password);

        row->field()->setFocus();
        row->field()->selectAll();
        QTest::keyClicks(row->field(), QStringLiteral(" sk-1 "));
        QTRY_COMPARE(f.keychain.read(storageName), std::optional<QString>(QStringLiteral(" sk-1 ")));  // untrimmed
        QTRY_VERIFY(!f.defaults.contains(storageName));
        QVERIFY(row->statusDot()->isLit());
        int othersSet = 0;
        for (auto* other : tab.findChildren<SecureAPIKeyField*>())
            othersSet += other != row && other->statusDot()->isLit();
        QCOMPARE(othersSet, 0);
    }

    void keyFromTheKeyFileIsShownMaskedAndGivesWayToAnEdit()
    {
        writeKeyFile("ANTHROPIC_API_KEY=file-key\n");
        TabFixture f;
        LLMTab tab(f.appState);
        tab.show();
        SecureAPIKeyField* row = keyRow(tab, QStringLiteral("Claude"));
        QCOMPARE(row->field()->text(), QStringLiteral("file-key"));
        QCOMPARE(row->field()->echoMode(), QLineEdit::Password);
        QVERIFY(row->statusDot()->isLit());

        row->field()->setFocus();
        row->field()->end(false);
        QTest::keyClick(row->field(), Qt::Key_Backspace);
        QTRY_COMPARE(f.keychain.read(QStringLiteral("claudeApiKey")),
                     std::optional<QString>(QStringLiteral("file-ke")));
        QCOMPARE(f.appState.claudeApiKey(), QStringLiteral("file-ke"));

        // Emptying the field drops the stored key; the key file's key shows again.
        row->field()->selectAll();
        QTest::keyClick(row->field(), Qt::Key_Delete);
        QTRY_COMPARE(row->field()->text(), QStringLiteral("file-key"));
        QTRY_COMPARE(f.keychain.read(QStringLiteral("claudeApiKey")), std::nullopt);
        QVERIFY(row->statusDot()->isLit());
    }

    void emptyingAKeyWithoutAKeyFileClearsTheDot()
    {
        TabFixture f;
        f.appState.setApiKey(LLMProvider::openAI, QStringLiteral("sk"));
        LLMTab tab(f.appState);
        tab.show();
        SecureAPIKeyField* row = keyRow(tab, QStringLiteral("OpenAI"));
        QVERIFY(row->statusDot()->isLit());
        QTRY_VERIFY(f.keychain.read(QStringLiteral("openAIApiKey")));
        row->field()->setFocus();
        row->field()->selectAll();
        QTest::keyClick(row->field(), Qt::Key_Backspace);
        QTRY_COMPARE(f.keychain.read(QStringLiteral("openAIApiKey")), std::nullopt);
        QCOMPARE(row->field()->text(), QString());
        QVERIFY(!row->statusDot()->isLit());
    }

    // A keyring that hangs never holds typing up, and the key is stored once, when typing pauses.
    void typingAKeyNeverWaitsForTheKeychain()
    {
        TabFixture f;
        LLMTab tab(f.appState);
        tab.show();
        SecureAPIKeyField* row = keyRow(tab, QStringLiteral("OpenAI"));
        row->field()->setFocus();
        f.keychain.blockFor(keyringHang);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClicks(row->field(), QStringLiteral("sk-1"));
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(elapsed < mainThreadBudget.count(), qPrintable(QStringLiteral("%1 ms to type").arg(elapsed)));
        QVERIFY(row->statusDot()->isLit());
        f.keychain.unblock();
        QTRY_COMPARE(f.keychain.written(), QStringList{QStringLiteral("sk-1")});
        QCOMPARE(f.appState.openAIApiKey(), QStringLiteral("sk-1"));
    }

    // Leaving the field stores what was typed at once, so closing the window loses nothing.
    void anEditIsStoredAsSoonAsTheFieldIsLeft_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("focus moves on") << false;
        QTest::newRow("window closes") << true;
    }
    void anEditIsStoredAsSoonAsTheFieldIsLeft()
    {
        QFETCH(bool, closeWindow);
        TabFixture f;
        LLMTab tab(f.appState);
        tab.show();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        SecureAPIKeyField* row = keyRow(tab, QStringLiteral("Gemini"));
        row->field()->setFocus();
        QTest::keyClicks(row->field(), QStringLiteral("g-2"));
        if (closeWindow)
            tab.close();
        else
            keyRow(tab, QStringLiteral("Claude"))->field()->setFocus();
        QCOMPARE(f.appState.geminiApiKey(), QStringLiteral("g-2"));
        QTRY_COMPARE(f.keychain.written(), QStringList{QStringLiteral("g-2")});
    }

    // Keys read from the keychain after the tab was drawn show up in their rows.
    void keysReadLaterAppearInTheirRows()
    {
        TabFixture f;
        f.keychain.write(QStringLiteral("deepSeekApiKey"), QStringLiteral("ds-1"));
        LLMTab tab(f.appState);
        tab.show();
        SecureAPIKeyField* row = keyRow(tab, QStringLiteral("DeepSeek"));
        QCOMPARE(row->field()->text(), QString());
        f.appState.loadApiKeys();
        QTRY_COMPARE(row->field()->text(), QStringLiteral("ds-1"));
        QVERIFY(row->statusDot()->isLit());
    }

    void eyeButtonShowsAndMasksWithoutStoring()
    {
        TabFixture f;
        f.appState.setApiKey(LLMProvider::moonshot, QStringLiteral("ms-1"));
        LLMTab tab(f.appState);
        tab.show();
        SecureAPIKeyField* row = keyRow(tab, QStringLiteral("Moonshot"));
        QCOMPARE(row->eyeButton()->toolTip(), QStringLiteral("Show key"));
        QTRY_VERIFY(f.keychain.read(QStringLiteral("moonshotApiKey")));
        f.keychain.remove(QStringLiteral("moonshotApiKey"));  // any write would bring it back

        QTest::mouseClick(row->eyeButton(), Qt::LeftButton);
        QCOMPARE(row->field()->echoMode(), QLineEdit::Normal);
        QCOMPARE(row->field()->text(), QStringLiteral("ms-1"));
        QCOMPARE(row->eyeButton()->toolTip(), QStringLiteral("Hide key"));

        QTest::mouseClick(row->eyeButton(), Qt::LeftButton);
        QCOMPARE(row->field()->echoMode(), QLineEdit::Password);
        QCOMPARE(row->field()->text(), QStringLiteral("ms-1"));
        QCOMPARE(row->eyeButton()->toolTip(), QStringLiteral("Show key"));
        QCOMPARE(f.keychain.read(QStringLiteral("moonshotApiKey")), std::nullopt);
    }

    void screenshot()
    {
        TabFixture f;
        f.appState.setApiKey(LLMProvider::groq, QStringLiteral("gsk_example"));
        f.appState.setCustomStyleInstructions(QStringLiteral("Keep it casual"));
        LLMTab tab(f.appState);
        saveScreenshot(tab, QStringLiteral("settings-llm-tab.png"));
    }
};

MURMORA_TEST_GUI_MAIN(LLMTabTest)
#include "LLMTabTest.moc"
