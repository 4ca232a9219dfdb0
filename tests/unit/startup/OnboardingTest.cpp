#include "TestEnvironment.h"

#include "app/Onboarding.h"

#include <QApplication>
#include <QWidget>

#include <memory>

// The first-run window is brought up by raising a window of the program whose title says
// "Murmora" or "Welcome", else by the views' presenter.
class OnboardingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void raisesAMatchingWindowElseShowsTheFirstRunWindow_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("raised");  // index into titles, -1: the presenter is asked

        QTest::newRow("no window") << QStringList{} << -1;
        QTest::newRow("an unrelated window") << QStringList{"Preferences"} << -1;
        QTest::newRow("the settings window") << QStringList{"Other", "Murmora Settings"} << 1;
        QTest::newRow("the first-run window") << QStringList{"Welcome to Murmora"} << 0;
        QTest::newRow("a welcome window") << QStringList{"Welcome"} << 0;
        QTest::newRow("the first match in the system's order")
            << QStringList{"Murmora Settings", "Welcome to Murmora"} << 0;
        QTest::newRow("the case must match") << QStringList{"murmora settings"} << -1;
    }

    void raisesAMatchingWindowElseShowsTheFirstRunWindow()
    {
        QFETCH(QStringList, titles);
        QFETCH(int, raised);

        std::vector<std::unique_ptr<QWidget>> windows;
        for (const QString& title : titles) {
            auto window = std::make_unique<QWidget>();
            window->setWindowTitle(title);
            window->show();  // then closed: a window the user closed is still the program's
            window->hide();
            windows.push_back(std::move(window));
        }
        int presented = 0;
        setFirstRunWindowPresenter([&] { ++presented; });

        showOnboarding();
        QCOMPARE(presented, raised < 0 ? 1 : 0);
        for (int i = 0; i < int(windows.size()); ++i)
            QCOMPARE(windows[i]->isVisible(), i == raised);
        setFirstRunWindowPresenter({});
    }
};

MURMORA_TEST_GUI_MAIN(OnboardingTest)
#include "OnboardingTest.moc"
