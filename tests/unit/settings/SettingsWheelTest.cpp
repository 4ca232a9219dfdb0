#include "AppStateFixture.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "views/settings/SettingsTab.h"
#include "views/settings/SettingsWindow.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>

Q_DECLARE_METATYPE(SettingsTab)

namespace {

// One notch down, as a mouse wheel sends it, with the pointer over the middle of `widget`.
void wheelDown(QWidget& widget)
{
    const QPointF at = QRectF(widget.rect()).center();
    QWheelEvent notch(at, widget.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&widget, &notch);
}

int valueOf(const QWidget& control)
{
    if (auto* combo = qobject_cast<const QComboBox*>(&control))
        return combo->currentIndex();
    return static_cast<const QSlider&>(control).value();
}

}  // namespace

// The wheel over the pop-up buttons and sliders of the settings window's tabs.
class SettingsWheelTest : public QObject
{
    Q_OBJECT

    // The chunk length off the end of its slider, so that a notch either way moves it.
    struct Fixture : AppStateFixture
    {
        Fixture()
            : AppStateFixture([](UserDefaults& defaults) { defaults.set(QStringLiteral("chunkDuration"), 5.0); })
        {
        }
        AppState model{MODEL_ARGS(*this)};
    };

    // The control of `kind` at `position` among those of its kind on the page, in creation order.
    static QWidget* control(QWidget& page, const QString& kind, int position)
    {
        QList<QWidget*> found;
        for (QWidget* child : page.findChildren<QWidget*>()) {
            if (kind == QLatin1String("combo") ? bool(qobject_cast<QComboBox*>(child))
                                               : bool(qobject_cast<QSlider*>(child)))
                found << child;
        }
        return position < found.size() ? found[position] : nullptr;
    }

private Q_SLOTS:
    void wheelChangesOnlyAFocusedControl_data()
    {
        QTest::addColumn<SettingsTab>("tab");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("pageScrolls");
        QTest::newRow("General: push-to-talk key") << SettingsTab::general << "combo" << 0 << true;
        QTest::newRow("Models: active model") << SettingsTab::models << "combo" << 0 << false;
        QTest::newRow("Models: chunk length") << SettingsTab::models << "slider" << 0 << false;
        QTest::newRow("Models: silence threshold") << SettingsTab::models << "slider" << 1 << false;
        QTest::newRow("AI Cleanup: provider") << SettingsTab::llm << "combo" << 0 << true;
    }
    void wheelChangesOnlyAFocusedControl()
    {
        QFETCH(SettingsTab, tab);
        QFETCH(QString, kind);
        QFETCH(int, position);
        QFETCH(bool, pageScrolls);
        Fixture f;
        SettingsWindow window(f.model, f.defaults);
        window.selectTab(tab);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* page = window.page(tab);
        QWidget* target = control(*page, kind, position);
        QVERIFY(target);
        QScrollBar* bar = pageScrolls ? page->findChild<QScrollArea*>()->verticalScrollBar() : nullptr;
        QVERIFY(!bar || bar->maximum() > 0);

        const int before = valueOf(*target);
        QVERIFY(!target->hasFocus());
        wheelDown(*target);
        QCOMPARE(valueOf(*target), before);
        QVERIFY(!target->hasFocus());
        if (bar)
            QVERIFY(bar->value() > 0);

        target->setFocus(Qt::TabFocusReason);
        QVERIFY(target->hasFocus());
        wheelDown(*target);
        QVERIFY(valueOf(*target) != before);
    }
};

MURMORA_TEST_GUI_MAIN(SettingsWheelTest)
#include "SettingsWheelTest.moc"
