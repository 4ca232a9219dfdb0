#include "AppStateFixture.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "views/common/WindowPlacement.h"
#include "views/onboarding/OnboardingWindow.h"
#include "views/settings/SettingsWindow.h"
#include "views/settings/SettingsWindowManager.h"

#include <QCursor>
#include <QFile>
#include <QScreen>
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
        QCOMPARE(window.size(), area.size());
        QCOMPARE(window.pos(), area.topLeft());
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
