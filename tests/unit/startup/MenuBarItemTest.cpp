#include "AppStateFixture.h"
#include "TestEnvironment.h"

#include "app/MenuBarItem.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>

namespace {

// A model whose two flags the test sets.
class FlagsAppState : public AppState
{
public:
    using AppState::AppState;
    void show(bool recording, bool processing)
    {
        if (recording && !isRecording()) {
            setIsModelLoaded(true);
            startRecording();
        } else if (!recording && isRecording()) {
            stopRecording();
        }
        setIsProcessing(processing);
    }
};

QImage imageOf(const QIcon& icon) { return icon.pixmap(22, 22).toImage(); }

}  // namespace

class MenuBarItemTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theIconFollowsRecordingAndProcessing()
    {
        AppStateFixture f;
        FlagsAppState model(MODEL_ARGS(f));
        MenuBarItem item(model);

        const QImage mic = imageOf(QIcon(QStringLiteral(":/murmora/icons/mic.svg")));
        const QImage micFill = imageOf(QIcon(QStringLiteral(":/murmora/icons/mic.fill.svg")));
        const QImage waveform = imageOf(QIcon(QStringLiteral(":/murmora/icons/waveform.svg")));
        // The looks ship with the program and are told apart.
        QVERIFY(!mic.isNull() && !micFill.isNull() && !waveform.isNull());
        QVERIFY(mic != micFill && mic != waveform && micFill != waveform);

        QCOMPARE(imageOf(item.trayIcon().icon()), mic);
        model.show(true, false);
        QCOMPARE(imageOf(item.trayIcon().icon()), micFill);
        model.show(true, true);  // recording wins
        QCOMPARE(imageOf(item.trayIcon().icon()), micFill);
        model.show(false, true);
        QCOMPARE(imageOf(item.trayIcon().icon()), waveform);
        model.show(false, false);
        QCOMPARE(imageOf(item.trayIcon().icon()), mic);
    }

    void theMenuIsBuiltAgainEachTimeItOpens()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        MenuBarItem item(model);
        QCOMPARE(item.trayIcon().contextMenu(), &item.menu());
        QCOMPARE(item.menu().actions().size(), 1);
        QCOMPARE(item.menu().actions()[0]->text(), QStringLiteral("Quit"));

        int builds = 0;
        item.setMenuBuilder([&](QMenu& menu, AppState& built) {
            QCOMPARE(&built, &model);
            menu.addAction(QStringLiteral("Build %1").arg(++builds));
        });
        Q_EMIT item.menu().aboutToShow();
        QCOMPARE(item.menu().actions().size(), 1);
        QCOMPARE(item.menu().actions()[0]->text(), QStringLiteral("Build %1").arg(builds));
        const int before = builds;
        Q_EMIT item.menu().aboutToShow();
        QCOMPARE(builds, before + 1);
        QCOMPARE(item.menu().actions().size(), 1);
    }

    void aLeftClickOpensTheMenuBuiltAnew()
    {
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        MenuBarItem item(model);
        int builds = 0;
        item.setMenuBuilder([&](QMenu& menu, AppState&) { menu.addAction(QStringLiteral("Build %1").arg(++builds)); });
        const int before = builds;

        Q_EMIT item.trayIcon().activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* shown = static_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(builds, before + 1);
        QCOMPARE(shown->actions().size(), 1);
        QCOMPARE(shown->actions()[0]->text(), QStringLiteral("Build %1").arg(builds));
        shown->close();
    }
};

MURMORA_TEST_GUI_MAIN(MenuBarItemTest)
#include "MenuBarItemTest.moc"
