#include "views/settings/HistoryTab.h"

#include "views/common/LineCappedText.h"
#include "views/settings/HistoryTabRow.h"

#include "ContrastRatio.h"
#include "TabFixture.h"
#include "TestEnvironment.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>

namespace {

TranscriptionEntry entry(const QString& original, const QString& cleaned, qint64 secondsAgo = 0)
{
    TranscriptionEntry e;
    e.originalText = original;
    e.cleanedText = cleaned;
    e.timestamp = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
    return e;
}

QStringList cleanedTexts(const QList<TranscriptionEntry>& entries)
{
    QStringList texts;
    for (const TranscriptionEntry& e : entries)
        texts << e.cleanedText;
    return texts;
}

QStringList shownTexts(HistoryTab& tab)
{
    QStringList texts;
    for (HistoryTabRow* row : tab.rows())
        texts << row->entry().cleanedText;
    return texts;
}

// The message shown in place of the list, or empty text when the list is shown.
QString bodyMessage(HistoryTab& tab)
{
    for (QLabel* label : tab.findChildren<QLabel*>())
        if (label->isVisibleTo(&tab)
            && (label->text() == QStringLiteral("No transcriptions yet.") || label->text() == QStringLiteral("No matches.")))
            return label->text();
    return {};
}

QString countText(HistoryTab& tab)
{
    for (QLabel* label : tab.findChildren<QLabel*>())
        if (label->text().endsWith(QStringLiteral(" entries")))
            return label->text();
    return {};
}

QStringList actionTexts(QWidget* widget)
{
    QStringList texts;
    for (QAction* action : widget->actions())
        texts << action->text();
    return texts;
}

}  // namespace

class HistoryTabTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void filter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("kept");
        // history: {original, cleaned}
        QTest::newRow("empty search keeps all in order")
            << "" << QStringList{"Hello world.", "deploy now", "Straße", "Café au lait.", "Ship it."};
        QTest::newRow("case is ignored on both sides") << "HELLO" << QStringList{"Hello world."};
        QTest::newRow("original text alone matches") << "kubernetes" << QStringList{"Ship it."};
        QTest::newRow("a blank counts and is not trimmed") << " " << QStringList{"Hello world.", "deploy now", "Café au lait.", "Ship it."};
        QTest::newRow("leading blank is kept") << " now" << QStringList{"deploy now"};
        QTest::newRow("full lower-casing") << "STRAẞE" << QStringList{"Straße"};
        QTest::newRow("accents are not folded") << "cafe" << QStringList{};
        QTest::newRow("nothing matches") << "zebra" << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, kept);
        const QList<TranscriptionEntry> history{
            entry("hello world", "Hello world."),
            entry("deploy now", "deploy now"),
            entry("strasse", "Straße"),
            entry("coffee with milk", "Café au lait."),
            entry("ship it kubernetes", "Ship it."),
        };
        QCOMPARE(cleanedTexts(HistoryTab::filteredHistory(history, search)), kept);
    }

    void headerAndBodyFollowHistoryAndSearch_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("clearEnabled");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty history") << 0 << "" << "0 entries" << false << "No transcriptions yet." << 0;
        QTest::newRow("empty history with a search") << 0 << "x" << "0 entries" << false << "No transcriptions yet." << 0;
        QTest::newRow("one entry, same word") << 1 << "" << "1 entries" << true << "" << 1;
        QTest::newRow("no match counts the whole history") << 3 << "zebra" << "3 entries" << true << "No matches." << 0;
        QTest::newRow("match counts the whole history") << 3 << "number 2" << "3 entries" << true << "" << 1;
    }

    void headerAndBodyFollowHistoryAndSearch()
    {
        QFETCH(int, entries);
        QFETCH(QString, search);
        QFETCH(QString, count);
        QFETCH(bool, clearEnabled);
        QFETCH(QString, message);
        QFETCH(int, rows);

        TabFixture f;
        QList<TranscriptionEntry> history;
        for (int i = 1; i <= entries; ++i)
            history << entry(QString(), QStringLiteral("number %1").arg(i));
        f.appState.setTranscriptionHistory(history);
        HistoryTab tab(f.appState, f.pasteboard);
        tab.show();
        auto* searchField = tab.findChild<QLineEdit*>();
        QCOMPARE(searchField->placeholderText(), QStringLiteral("Search history..."));
        QTest::keyClicks(searchField, search);

        QCOMPARE(countText(tab), count);
        QPushButton* clearAll = childWithText<QPushButton>(tab, QStringLiteral("Clear All"));
        QCOMPARE(clearAll->isEnabled(), clearEnabled);
        if (!clearEnabled)
            QVERIFY(looksDimmedWhenDisabled(*clearAll));
        QCOMPARE(bodyMessage(tab), message);
        QCOMPARE(tab.rows().size(), rows);
    }

    // The count and "Clear All" keep a gap between them, however wide the tab.
    void headerKeepsTheCountClearOfTheButton()
    {
        TabFixture f;
        QList<TranscriptionEntry> history;
        for (int i = 1; i <= 7; ++i)
            history << entry(QString(), QStringLiteral("number %1").arg(i));
        f.appState.setTranscriptionHistory(history);
        HistoryTab tab(f.appState, f.pasteboard);
        saveScreenshot(tab, QStringLiteral("settings-history-tab-header.png"));
        QLabel* count = childWithText<QLabel>(tab, QStringLiteral("7 entries"));
        QPushButton* clearAll = childWithText<QPushButton>(tab, QStringLiteral("Clear All"));
        const int gap = clearAll->geometry().left() - count->geometry().right() - 1;
        QVERIFY2(gap >= 8, qPrintable(QString::number(gap)));
    }

    void clearAllDuringASearchEmptiesTheHistoryAndKeepsTheSearch()
    {
        TabFixture f;
        f.appState.setTranscriptionHistory({entry("a", "alpha"), entry("b", "beta")});
        f.appState.saveHistory();
        QVERIFY(f.defaults.contains(QStringLiteral("transcriptionHistory")));
        HistoryTab tab(f.appState, f.pasteboard);
        tab.show();
        QTest::keyClicks(tab.findChild<QLineEdit*>(), QStringLiteral("alp"));
        QCOMPARE(shownTexts(tab), QStringList{"alpha"});

        QTest::mouseClick(childWithText<QPushButton>(tab, QStringLiteral("Clear All")), Qt::LeftButton);
        QVERIFY(f.appState.transcriptionHistory().isEmpty());
        QVERIFY(!f.defaults.contains(QStringLiteral("transcriptionHistory")));
        QCOMPARE(bodyMessage(tab), QStringLiteral("No transcriptions yet."));
        QCOMPARE(countText(tab), QStringLiteral("0 entries"));
        QVERIFY(!childWithText<QPushButton>(tab, QStringLiteral("Clear All"))->isEnabled());
        QCOMPARE(tab.findChild<QLineEdit*>()->text(), QStringLiteral("alp"));
    }

    void newDictationAppearsOnTopWhileOpenWhenItMatches()
    {
        TabFixture f;
        f.appState.setTranscriptionHistory({entry("older note", "older note")});
        HistoryTab tab(f.appState, f.pasteboard);
        tab.show();
        QTest::keyClicks(tab.findChild<QLineEdit*>(), QStringLiteral("note"));

        f.appState.setTranscriptionHistory(QList<TranscriptionEntry>{entry("new note", "New note.")}
                                           + f.appState.transcriptionHistory());
        QCOMPARE(shownTexts(tab), (QStringList{"New note.", "older note"}));
        f.appState.setTranscriptionHistory(QList<TranscriptionEntry>{entry("other", "Other.")}
                                           + f.appState.transcriptionHistory());
        QCOMPARE(shownTexts(tab), (QStringList{"New note.", "older note"}));
        QCOMPARE(countText(tab), QStringLiteral("3 entries"));
    }

    void rowShowsTheRawLineAndCopiesEitherText()
    {
        TabFixture f;
        f.appState.setTranscriptionHistory({entry("ship it comma now", "Ship it, now."), entry("same", "same")});
        HistoryTab tab(f.appState, f.pasteboard);
        tab.show();
        QCOMPARE(tab.rows().size(), 2);

        HistoryTabRow* edited = tab.rows().at(0);
        QStringList texts;
        for (auto* text : edited->findChildren<LineCappedText*>())
            texts << text->text();
        QCOMPARE(texts, (QStringList{"Ship it, now.", "Raw: ship it comma now"}));
        QCOMPARE(actionTexts(edited), (QStringList{"Copy", "Copy Original"}));
        f.pasteboard.text = QStringLiteral("before");
        edited->actions().at(1)->trigger();
        QCOMPARE(f.pasteboard.text, std::optional<QString>(QStringLiteral("ship it comma now")));
        edited->actions().at(0)->trigger();
        QCOMPARE(f.pasteboard.text, std::optional<QString>(QStringLiteral("Ship it, now.")));

        HistoryTabRow* plain = tab.rows().at(1);
        QCOMPARE(plain->findChildren<LineCappedText*>().size(), 1);
        QCOMPARE(actionTexts(plain), QStringList{"Copy"});
    }

    void historyChangingWhileARowMenuIsOpenKeepsTheRowAlive()
    {
        TabFixture f;
        f.appState.setTranscriptionHistory({entry("a", "first")});
        HistoryTab tab(f.appState, f.pasteboard);
        tab.show();
        QPointer<HistoryTabRow> row = tab.rows().at(0);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(row, &event);
        QVERIFY(QApplication::activePopupWidget());

        // A dictation finishes while the menu is open, and the menu stays open a while after it.
        f.appState.setTranscriptionHistory({entry("b", "second")});
        QTest::qWait(200);
        QVERIFY(row);
        QCOMPARE(shownTexts(tab), QStringList{"first"});
        QApplication::activePopupWidget()->close();
        QTRY_COMPARE(shownTexts(tab), QStringList{"second"});
        QCOMPARE(countText(tab), QStringLiteral("1 entries"));
        QTRY_VERIFY(!row);
    }

    void closingAWindowDeletedOnCloseUnderAnOpenRowMenuReleasesItCleanly()
    {
        TabFixture f;
        f.appState.setTranscriptionHistory({entry("a", "first")});
        QPointer<HistoryTab> tab = new HistoryTab(f.appState, f.pasteboard);
        tab->setAttribute(Qt::WA_DeleteOnClose);
        tab->show();
        HistoryTabRow* row = tab->rows().at(0);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(row, &event);
        QVERIFY(QApplication::activePopupWidget());
        tab->close();
        QTRY_VERIFY(!tab);
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

    void rowsAreReachedWithTabAndCopiedFromTheKeyboardMenu()
    {
        TabFixture f;
        f.appState.setTranscriptionHistory({entry("ship it comma now", "Ship it, now."), entry("same", "same")});
        HistoryTab tab(f.appState, f.pasteboard);
        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.findChild<QLineEdit*>()->setFocus();
        for (int press = 0; press < 5 && QApplication::focusWidget() != tab.rows().at(0); ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tab.rows().at(0));
        const QImage focused = tab.rows().at(0)->grab().toImage();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tab.rows().at(1));
        QVERIFY2(tab.rows().at(0)->grab().toImage() != focused, "the focus shows on the row");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), tab.rows().at(0));

        // Shift+F10 opens the menu on its first item; arrows move through it and Enter copies.
        QTest::keyClick(tab.rows().at(0), Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(menu->activeAction());
        QCOMPARE(menu->activeAction()->text(), QStringLiteral("Copy"));
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        QCOMPARE(f.pasteboard.text, std::optional<QString>(QStringLiteral("ship it comma now")));
        QVERIFY(!QApplication::activePopupWidget());

        // A dictation that finishes meanwhile, also while another program is active, leaves the
        // window's focus on the same entry.
        f.appState.setTranscriptionHistory(QList<TranscriptionEntry>{entry("new", "New.")}
                                           + f.appState.transcriptionHistory());
        QCOMPARE(tab.focusWidget(), tab.rows().at(1));
    }

    void longTextIsCutAfterItsLastLineWithAnEllipsis()
    {
        QString longText;
        for (int i = 0; i < 60; ++i)
            longText += QStringLiteral("word%1 ").arg(i);
        LineCappedText text(longText + QStringLiteral("\nlast line"), 3);
        const QStringList lines = text.linesForWidth(200);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QCOMPARE(text.heightForWidth(200), 3 * text.fontMetrics().lineSpacing());

        LineCappedText shortText(QStringLiteral("one\ntwo"), 3);
        QCOMPARE(shortText.linesForWidth(200), (QStringList{"one", "two"}));
    }

    void elapsedTime_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("future") << qint64(-5) << "now";
        QTest::newRow("same second") << qint64(0) << "now";
        QTest::newRow("one second") << qint64(1) << "1 second ago";
        QTest::newRow("seconds") << qint64(59) << "59 seconds ago";
        QTest::newRow("one minute") << qint64(60) << "1 minute ago";
        QTest::newRow("minutes round down") << qint64(3599) << "59 minutes ago";
        QTest::newRow("hours") << qint64(2 * 3600 + 59) << "2 hours ago";
        QTest::newRow("one day") << qint64(86400) << "1 day ago";
        QTest::newRow("months") << qint64(65) * 86400 << "2 months ago";
        QTest::newRow("years") << qint64(800) * 86400 << "2 years ago";
    }

    void elapsedTime()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        const QDateTime now(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
        QCOMPARE(elapsedSince(now.addSecs(-seconds), now), text);
    }

    void elapsedTimeStaysCurrentWhileShown()
    {
        TabFixture f;
        f.appState.setTranscriptionHistory({entry("a", "a", 58)});
        HistoryTab tab(f.appState, f.pasteboard);
        tab.show();
        QVERIFY(tab.rows().at(0)->elapsedText().endsWith(QStringLiteral("seconds ago")));
        QTRY_COMPARE_WITH_TIMEOUT(tab.rows().at(0)->elapsedText(), QStringLiteral("1 minute ago"), 10000);
    }

    void screenshot()
    {
        TabFixture f;
        QString longText;
        for (int i = 0; i < 12; ++i)
            longText += QStringLiteral("This dictation runs on for a while so that its row is cut after three lines. ");
        f.appState.setTranscriptionHistory({
            entry("ship it comma now", "Ship it, now.", 12),
            entry("नमस्ते दुनिया", "नमस्ते दुनिया", 300),
            entry(longText, longText, 7200),
            entry("remind me tomorrow", "Remind me tomorrow.", 3 * 86400),
        });
        HistoryTab tab(f.appState, f.pasteboard);
        saveScreenshot(tab, QStringLiteral("settings-history-tab.png"));
    }
};

MURMORA_TEST_GUI_MAIN(HistoryTabTest)
#include "HistoryTabTest.moc"
