#include "AppStateFixture.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "views/common/SymbolIcons.h"
#include "views/settings/SettingsTab.h"
#include "views/settings/SettingsWindow.h"
#include "views/settings/SettingsWindowManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

class SettingsWindowTest : public QObject
{
    Q_OBJECT

    struct Fixture : AppStateFixture
    {
        AppState model{MODEL_ARGS(*this)};
    };

private Q_SLOTS:
    void tabBarHoldsEveryTabInOrderWithTitleAndIcon()
    {
        Fixture f;
        SettingsWindow window(f.model, f.defaults);
        QCOMPARE(window.windowTitle(), QStringLiteral("Murmora Settings"));
        // 880 × 620 (the placement tests show it on a large screen), or less on a screen smaller
        // than that, such as the test platform's 800 × 600.
        const QSize screen = QGuiApplication::primaryScreen()->availableSize();
        QVERIFY(window.minimumSize().width() <= std::min(880, screen.width()));
        QVERIFY(window.minimumSize().height() <= std::min(620, screen.height()));
        QCOMPARE(window.tabs()->tabPosition(), QTabWidget::North);
        const QStringList titles{"Home", "General", "Models", "AI Cleanup", "History", "About", "Account"};
        QCOMPARE(window.tabs()->count(), titles.size());
        for (int i = 0; i < titles.size(); ++i) {
            QCOMPARE(window.tabs()->tabText(i), titles[i]);
            QVERIFY2(!window.tabs()->tabIcon(i).pixmap(16, 16).isNull(), qPrintable(titles[i]));
        }
    }

    void everySymbolDraws()
    {
        // Under whatever theme the test runs with, each symbol has a drawing; tinting keeps it.
        for (const QString& symbol : SymbolIcons::symbols()) {
            const QImage plain = SymbolIcons::pixmap(symbol, 24).toImage();
            QVERIFY2(!plain.isNull(), qPrintable(symbol));
            QVERIFY2(QFile::exists(SymbolIcons::fallbackPath(symbol)), qPrintable(symbol));
            QVERIFY2(!QIcon(SymbolIcons::fallbackPath(symbol)).pixmap(24, 24).isNull(), qPrintable(symbol));
            const QImage tinted = SymbolIcons::pixmap(symbol, 24, Qt::red).toImage();
            bool anyRed = false;
            for (int y = 0; y < tinted.height() && !anyRed; ++y)
                for (int x = 0; x < tinted.width() && !anyRed; ++x)
                    anyRed = qAlpha(tinted.pixel(x, y)) > 128 && qRed(tinted.pixel(x, y)) > 200;
            QVERIFY2(anyRed, qPrintable(symbol));
            // Tinting paints the drawing, not its transparent surroundings.
            QVERIFY2(qAlpha(tinted.pixel(0, 0)) < 64, qPrintable(symbol));
        }
        QVERIFY(SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
    }

    void rememberedTab_data()
    {
        QTest::addColumn<std::optional<qint64>>("schema");
        QTest::addColumn<std::optional<QString>>("lastTab");
        QTest::addColumn<SettingsTab>("expected");
        QTest::addColumn<QString>("lastTabAfter");
        QTest::newRow("fresh store") << std::optional<qint64>() << std::optional<QString>() << SettingsTab::home
                                     << "home";
        QTest::newRow("old scheme resets a stored tab")
            << std::optional<qint64>(0) << std::optional<QString>("llm") << SettingsTab::home << "home";
        QTest::newRow("stored llm") << std::optional<qint64>(1) << std::optional<QString>("llm")
                                    << SettingsTab::llm << "llm";
        QTest::newRow("unknown name stays stored")
            << std::optional<qint64>(1) << std::optional<QString>("Models") << SettingsTab::home << "Models";
        QTest::newRow("no last tab") << std::optional<qint64>(1) << std::optional<QString>() << SettingsTab::home
                                     << "";
    }
    void rememberedTab()
    {
        QFETCH(std::optional<qint64>, schema);
        QFETCH(std::optional<QString>, lastTab);
        QFETCH(SettingsTab, expected);
        QFETCH(QString, lastTabAfter);
        Fixture f;
        if (schema)
            f.defaults.set(QStringLiteral("settingsTabSchemaVersion"), *schema);
        if (lastTab)
            f.defaults.set(QStringLiteral("settingsLastTab"), *lastTab);
        SettingsWindow window(f.model, f.defaults);
        QCOMPARE(window.currentTab(), expected);
        QCOMPARE(f.defaults.integerValue(QStringLiteral("settingsTabSchemaVersion")), std::optional<qint64>(1));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("settingsLastTab")).value_or(QString()), lastTabAfter);
    }

    void clickingATabRemembersIt()
    {
        Fixture f;
        SettingsWindow window(f.model, f.defaults);
        window.tabs()->tabBar()->setCurrentIndex(int(SettingsTab::about));
        QCOMPARE(f.defaults.stringValue(QStringLiteral("settingsLastTab")), std::optional<QString>("about"));
    }

    void openRaisesAVisibleWindowAndRebuildsAClosedOne()
    {
        Fixture f;
        SettingsWindowManager manager(f.model, f.defaults);
        QVERIFY(!manager.window());
        manager.open();
        QPointer<SettingsWindow> first = manager.window();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->size(), first->minimumSize());  // grown from its smaller starting size
        first->selectTab(SettingsTab::history);

        manager.open();
        QCOMPARE(manager.window(), first.data());
        QCOMPARE(first->currentTab(), SettingsTab::history);

        first->close();
        QTRY_VERIFY(!first);  // closing releases the window
        manager.open();
        QVERIFY(manager.window() && manager.window()->isVisible());
        QCOMPARE(manager.window()->currentTab(), SettingsTab::history);
    }
};

MURMORA_TEST_GUI_MAIN(SettingsWindowTest)
#include "SettingsWindowTest.moc"
