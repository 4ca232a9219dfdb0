#include "AppStateFixture.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "views/account/SignInSheet.h"
#include "views/common/WindowPlacement.h"
#include "views/onboarding/OnboardingWindow.h"
#include "views/settings/SettingsWindow.h"
#include "views/settings/SettingsWindowManager.h"

#include <QCursor>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cstdlib>

namespace {

// Two small screens side by side, in device pixels: the laptop panel and one to its right.
constexpr char screens[] = R"({"screens": [
    {"name": "panel", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96},
    {"name": "side", "x": 1280, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}]})";

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

QString describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

}  // namespace

// Where the settings and first-run windows open on small screens, at the scale the test process
// runs with (QT_SCALE_FACTOR).
class WindowPlacementTest : public QObject
{
    Q_OBJECT

    struct Fixture : AppStateFixture
    {
        AppState model{MODEL_ARGS(*this)};
    };

    // The window's top-left corner, with its title, is inside the area; on each axis where it
    // fits it is centred (within the frame the window system adds).
    static void verifyPlaced(const QWidget& window, const QRect& area)
    {
        const QRect frame = window.frameGeometry();
        const QString where = describe(frame) + QStringLiteral(" on ") + describe(area);
        QVERIFY2(area.contains(frame.topLeft()), qPrintable(where));
        const int slack = std::max(frame.width() - window.width(), frame.height() - window.height()) / 2 + 1;
        if (frame.width() <= area.width())
            QVERIFY2(std::abs(frame.center().x() - area.center().x()) <= slack, qPrintable(where));
        if (frame.height() <= area.height())
            QVERIFY2(std::abs(frame.center().y() - area.center().y()) <= slack, qPrintable(where));
    }

private Q_SLOTS:
    void init() { QCursor::setPos(screenNamed(QStringLiteral("panel"))->geometry().center()); }

    void settingsWindowOpensOnThePointersScreenWithItsTabBarInside_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::newRow("panel") << QStringLiteral("panel");
        QTest::newRow("side") << QStringLiteral("side");
    }
    void settingsWindowOpensOnThePointersScreenWithItsTabBarInside()
    {
        QFETCH(QString, screen);
        const QRect area = screenNamed(screen)->availableGeometry();
        QCursor::setPos(area.center());
        Fixture f;
        SettingsWindowManager manager(f.model, f.defaults);
        manager.open();
        SettingsWindow* window = manager.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        verifyPlaced(*window, area);
        const QRect tabBar(window->tabs()->tabBar()->mapToGlobal(QPoint()), window->tabs()->tabBar()->size());
        QVERIFY2(area.contains(tabBar.topLeft()), qPrintable(describe(tabBar) + QStringLiteral(" on ") + describe(area)));
        window->close();
    }

    // A window larger than the area that may shrink is sized down to the area.
    void largeWindowIsSizedDownToTheArea()
    {
        const QRect area = screenNamed(QStringLiteral("panel"))->availableGeometry();
        QWidget window;
        window.setMinimumSize(300, 200);
        window.resize(area.size() + QSize(120, 100));
        WindowPlacement::centreOnPointerScreen(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.frameGeometry(), area);
    }

    // On a screen smaller than its usual minimum (the panel at scale 2) the settings window opens
    // whole inside the area, can be made no larger than it, and its pages scroll rather than
    // squeeze their controls; the sign-in sheet over it fits too.
    void settingsWindowFitsTheScreenAndItsPagesScroll()
    {
        const QRect area = screenNamed(QStringLiteral("panel"))->availableGeometry();
        Fixture f;
        SettingsWindowManager manager(f.model, f.defaults);
        manager.open();
        SettingsWindow* window = manager.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QSize minimum = window->minimumSize();
        QVERIFY2(minimum.width() <= area.width() && minimum.height() <= area.height(),
                 qPrintable(QStringLiteral("%1x%2").arg(minimum.width()).arg(minimum.height())));
        if (area.width() > 900 && area.height() > 640)
            QCOMPARE(minimum, QSize(880, 620));
        QVERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(describe(window->frameGeometry()) + QStringLiteral(" on ") + describe(area)));
        QStringList squeezed;
        QTabBar* bar = window->tabs()->tabBar();
        if (bar->width() < bar->minimumSizeHint().width())
            squeezed << QStringLiteral("tab bar %1 wide, below %2").arg(bar->width()).arg(bar->minimumSizeHint().width());
        for (SettingsTab tab : allSettingsTabs) {
            window->selectTab(tab);
            QCoreApplication::processEvents();
            for (QWidget* widget : window->page(tab)->findChildren<QWidget*>()) {
                // The areas that scroll, their viewports and bars may be of any size.
                if (!widget->isVisibleTo(window) || qobject_cast<QAbstractScrollArea*>(widget)
                    || qobject_cast<QAbstractScrollArea*>(widget->parentWidget()) || qobject_cast<QScrollBar*>(widget))
                    continue;
                const QSize least = widget->minimumSizeHint().expandedTo(widget->minimumSize());
                if (widget->width() < least.width() || widget->height() < least.height())
                    squeezed << QStringLiteral("%1: %2 %3 %4x%5 below %6x%7")
                                    .arg(title(tab), QString::fromLatin1(widget->metaObject()->className()),
                                         widget->property("text").toString())
                                    .arg(widget->width()).arg(widget->height())
                                    .arg(least.width()).arg(least.height());
            }
        }
        QVERIFY2(squeezed.isEmpty(), qPrintable(squeezed.join(QLatin1Char('\n'))));

        window->selectTab(SettingsTab::account);
        auto* sheet = new SignInSheet(window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY2(area.contains(sheet->frameGeometry()),
                 qPrintable(describe(sheet->frameGeometry()) + QStringLiteral(" on ") + describe(area)));
        sheet->close();
        window->close();
    }

    void firstRunWindowOpensCentred()
    {
        const QRect area = screenNamed(QStringLiteral("panel"))->availableGeometry();
        Fixture f;
        OnboardingWindow window(f.model);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        verifyPlaced(window, area);
    }
};

int main(int argc, char** argv)
{
    IsolatedEnvironment isolatedEnvironment;
    const QString config = isolatedEnvironment.root() + QStringLiteral("/screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(screens) < 0)
        return 1;
    file.close();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    WindowPlacementTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "WindowPlacementTest.moc"
