#include "AppStateFixture.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "views/settings/HistoryTab.h"
#include "views/settings/HistoryTabRow.h"
#include "views/settings/SettingsWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

// What a keyboard and a screen reader meet in the settings window's tabs.
class SettingsTabStopsTest : public QObject
{
    Q_OBJECT

    struct Fixture : AppStateFixture
    {
        AppState model{MODEL_ARGS(*this)};
    };

    static QList<TranscriptionEntry> history()
    {
        TranscriptionEntry edited;
        edited.cleanedText = QStringLiteral("Ship it, now.");
        edited.originalText = QStringLiteral("ship it now");
        edited.timestamp = QDateTime::currentDateTimeUtc().addSecs(-300);
        TranscriptionEntry plain;
        plain.cleanedText = plain.originalText = QStringLiteral("Remind me tomorrow.");
        plain.timestamp = QDateTime::currentDateTimeUtc().addSecs(-7200);
        return {edited, plain};
    }

private Q_SLOTS:
    // Tab goes round each tab's stops once; none is a scroll area or a chart of its own, and each looks
    // different while it holds the focus.
    void everyTabStopOfEveryTabShowsAFocusMark()
    {
        Fixture f;
        f.model.setTranscriptionHistory(history());
        SettingsWindow window(f.model, f.defaults);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTabWidget* tabs = window.tabs();
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            tabs->tabBar()->setFocus(Qt::TabFocusReason);
            // A first press puts the window in keyboard mode, where the style draws focus marks.
            QTest::keyClick(tabs->tabBar(), Qt::Key_Tab);
            QList<QWidget*> reached;
            for (QWidget* focused = QApplication::focusWidget(); focused && !reached.contains(focused);
                 focused = QApplication::focusWidget()) {
                reached << focused;
                const QString name = tabs->tabText(tab) + QStringLiteral(": ") + focused->metaObject()->className()
                                     + QLatin1Char(' ') + focused->objectName();
                QVERIFY2(!qobject_cast<QScrollArea*>(focused) && !qobject_cast<QGraphicsView*>(focused), qPrintable(name));
                const QImage marked = focused->grab().toImage();
                // A label with links keeps the focus while Tab moves through its links.
                for (int press = 0; press < 4 && QApplication::focusWidget() == focused; ++press)
                    QTest::keyClick(focused, Qt::Key_Tab);
                QVERIFY2(QApplication::focusWidget() != focused, qPrintable(name));
                QVERIFY2(focused->grab().toImage() != marked, qPrintable(name));
                QVERIFY2(reached.size() < 80, "the Tab chain never closes");
            }
        }
    }

    // Tab (from a page scrolled to its end) and Backtab (from its start) enter each tab from the
    // tab bar; every control that takes the focus shows whole inside each area it scrolls in.
    void theFocusedControlIsScrolledIntoView_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab from the end") << false;
        QTest::newRow("Backtab from the start") << true;
    }
    void theFocusedControlIsScrolledIntoView()
    {
        QFETCH(bool, backwards);
        Fixture f;
        QList<TranscriptionEntry> entries;
        for (int i = 0; i < 12; ++i)
            entries << history();
        f.model.setTranscriptionHistory(entries);
        SettingsWindow window(f.model, f.defaults);
        window.resize(window.minimumSize());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTabWidget* tabs = window.tabs();
        int scrolledPages = 0;
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QApplication::processEvents();
            bool scrolls = false;
            for (QScrollArea* area : tabs->widget(tab)->findChildren<QScrollArea*>()) {
                QScrollBar* bar = area->verticalScrollBar();
                scrolls = scrolls || bar->maximum() > 0;
                bar->setValue(backwards ? bar->minimum() : bar->maximum());
            }
            scrolledPages += scrolls;
            tabs->tabBar()->setFocus(Qt::TabFocusReason);
            const Qt::Key key = backwards ? Qt::Key_Backtab : Qt::Key_Tab;
            QList<QWidget*> reached;
            int presses = 0;
            for (QTest::keyClick(tabs->tabBar(), key); QApplication::focusWidget() != tabs->tabBar();
                 QTest::keyClick(QApplication::focusWidget(), key)) {
                QWidget* focused = QApplication::focusWidget();
                QVERIFY(focused);
                QVERIFY2(++presses < 200, "the Tab chain never closes");
                if (reached.contains(focused))
                    continue;  // a label with links keeps the focus while Tab moves through them
                reached << focused;
                for (QWidget* outer = focused->parentWidget(); outer; outer = outer->parentWidget()) {
                    auto* area = qobject_cast<QScrollArea*>(outer);
                    if (!area)
                        continue;
                    const QRect shown(focused->mapTo(area->viewport(), QPoint()), focused->size());
                    QVERIFY2(area->viewport()->rect().contains(shown),
                             qPrintable(tabs->tabText(tab) + QStringLiteral(": %1 \"%2\" at %3,%4 %5x%6 in %7x%8")
                                            .arg(QString::fromLatin1(focused->metaObject()->className()),
                                                 focused->property("text").toString())
                                            .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
                                            .arg(area->viewport()->width()).arg(area->viewport()->height())));
                }
            }
        }
        // General, AI Cleanup and the long History at least: the test means nothing on pages that fit.
        QVERIFY2(scrolledPages >= 3, qPrintable(QString::number(scrolledPages)));
    }

    void historyRowsAreNamedByTheirTextAndTime()
    {
        Fixture f;
        f.model.setTranscriptionHistory(history());
        HistoryTab tab(f.model);
        QStringList names;
        for (HistoryTabRow* row : tab.rows())
            names << QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name);
        QCOMPARE(names, QStringList({QStringLiteral("Ship it, now., 5 minutes ago"),
                                     QStringLiteral("Remind me tomorrow., 2 hours ago")}));

        // The name keeps up with the time shown.
        HistoryTabRow* row = tab.rows().constFirst();
        row->updateElapsed(QDateTime::currentDateTimeUtc().addDays(3));
        QCOMPARE(QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name),
                 QStringLiteral("Ship it, now., 3 days ago"));
    }
};

MURMORA_TEST_GUI_MAIN(SettingsTabStopsTest)
#include "SettingsTabStopsTest.moc"
