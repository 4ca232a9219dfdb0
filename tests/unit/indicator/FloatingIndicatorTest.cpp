#include "TestEnvironment.h"

#include "platform/UserDefaults.h"
#include "views/indicator/FloatingIndicatorController.h"
#include "views/indicator/FloatingIndicatorWindow.h"
#include "views/indicator/NeonCapsuleView.h"

#include <QAbstractAnimation>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <memory>

namespace {

const QStringList pulse{QStringLiteral("pulse")};
const QStringList glow{QStringLiteral("glowPulse")};
const QStringList wave{QStringLiteral("wave"), QStringLiteral("wavePos")};

}  // namespace

class FloatingIndicatorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FloatingIndicatorController> m_controller;

    NeonCapsuleView& view() { return *m_controller->capsuleView(); }
    qreal labelWidth() { return view().labelFrame().width(); }

private Q_SLOTS:
    void init()
    {
        UserDefaults::standard().remove(QStringLiteral("listeningLabel"));
        m_controller = std::make_unique<FloatingIndicatorController>();
    }
    void cleanup() { m_controller.reset(); }

    void windowIsCreatedOnFirstShowAtTheBottomLeft()
    {
        QVERIFY(!m_controller->window());
        m_controller->show(true, false);
        FloatingIndicatorWindow* window = m_controller->window();
        QVERIFY(window && window->isVisible());
        const Qt::WindowFlags flags = window->windowFlags();
        for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                                    Qt::WindowDoesNotAcceptFocus})
            QVERIFY(flags.testFlag(flag));
        QVERIFY(window->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(window->x(), available.left() + 32);
        QCOMPARE(window->geometry().bottom() + 1, available.bottom() + 1 - 60);
        QCOMPARE(window->height(), 36);
        QVERIFY(!QGuiApplication::focusWindow());
    }

    void looks_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qreal>("barOpacity");
        QTest::addColumn<int>("extraWidth");
        const QColor cyan = QColor::fromRgbF(0, 0.9f, 1), purple = QColor::fromRgbF(0.6f, 0.4f, 1);
        QTest::newRow("recording") << true << false << QString() << cyan << "Korvane" << 1.0 << 88;
        QTest::newRow("recording, own label") << true << false << "Listening" << cyan << "Listening" << 1.0 << 88;
        QTest::newRow("recording, label with markup")
            << true << false << "<b>Ada</b>" << cyan << "<b>Ada</b>" << 1.0 << 88;
        QTest::newRow("recording, empty label") << true << false << "" << cyan << "Korvane" << 1.0 << 88;
        QTest::newRow("both flags") << true << true << QString() << cyan << "Korvane" << 1.0 << 88;
        QTest::newRow("processing") << false << true << "Listening" << purple << "AI TYPING" << 0.0 << 54;
    }
    void looks()
    {
        QFETCH(bool, recording);
        QFETCH(bool, processing);
        QFETCH(QString, setting);
        QFETCH(QColor, color);
        QFETCH(QString, label);
        QFETCH(qreal, barOpacity);
        QFETCH(int, extraWidth);
        if (!setting.isNull())
            UserDefaults::standard().set(QStringLiteral("listeningLabel"), setting);
        m_controller->show(recording, processing);
        QCOMPARE(view().currentColor(), color);
        QCOMPARE(view().labelText(), label);
        QCOMPARE(view().findChild<QLabel*>()->textFormat(), Qt::PlainText);  // the user's text, never markup
        const int width = int(std::ceil(labelWidth())) + extraWidth;
        QCOMPARE(view().width(), width);
        QCOMPARE(m_controller->window()->width(), width);
        for (int i = 0; i < NeonCapsuleView::waveBarCount; ++i)
            QCOMPARE(view().waveBarOpacity(i), barOpacity);
    }

    void animationsFollowTheLook()
    {
        m_controller->show(true, false);
        QCOMPARE(view().animationKeys(QStringLiteral("dot")), pulse);
        QCOMPARE(view().animationKeys(QStringLiteral("capsule")), glow);
        for (int i = 0; i < NeonCapsuleView::waveBarCount; ++i) {
            QCOMPARE(view().animationKeys(QStringLiteral("bar%1").arg(i)), wave);
            QCOMPARE(view().waveBarShadowColor(i), view().currentColor());
            QCOMPARE(view().animation(QStringLiteral("bar%1").arg(i), QStringLiteral("wave"))->totalDuration(),
                     -1);  // repeats forever
        }
        const QAbstractAnimation* dotPulse = view().animation(QStringLiteral("dot"), QStringLiteral("pulse"));

        m_controller->show(false, true);
        QCOMPARE(view().animation(QStringLiteral("dot"), QStringLiteral("pulse")), dotPulse);  // kept running
        QCOMPARE(view().animationKeys(QStringLiteral("capsule")), glow);
        QCOMPARE(view().animationKeys(QStringLiteral("bar0")), QStringList());

        m_controller->hide();
        QVERIFY(!m_controller->window()->isVisible());
        QCOMPARE(view().labelText(), QStringLiteral("READY"));
        QCOMPARE(view().currentColor(), QColor::fromRgbF(0.2f, 1, 0.5f));
        QCOMPARE(view().animationKeys(QStringLiteral("dot")), QStringList());
        QCOMPARE(view().animationKeys(QStringLiteral("capsule")), QStringList());
        QCOMPARE(view().width(), int(std::ceil(labelWidth())) + 54);
    }

    void repeatedRecordingDoesNotRestartAnimations()
    {
        m_controller->show(true, false);
        const QAbstractAnimation* dotPulse = view().animation(QStringLiteral("dot"), QStringLiteral("pulse"));
        const QAbstractAnimation* barWave = view().animation(QStringLiteral("bar3"), QStringLiteral("wave"));
        // A loaded machine may deliver the first animation tick late: wait for it rather than a fixed time.
        QTRY_VERIFY(barWave->currentTime() > 0);
        const int elapsed = barWave->currentTime();
        m_controller->show(true, false);
        QCOMPARE(view().animation(QStringLiteral("dot"), QStringLiteral("pulse")), dotPulse);
        QCOMPARE(view().animation(QStringLiteral("bar3"), QStringLiteral("wave")), barWave);
        QVERIFY(barWave->currentTime() >= elapsed);
    }

    void longLabelWidensToTheRight()
    {
        m_controller->show(true, false);
        const QPoint origin = m_controller->window()->pos();
        const int shortWidth = view().width();
        UserDefaults::standard().set(QStringLiteral("listeningLabel"), QStringLiteral("A MUCH LONGER LABEL"));
        m_controller->show(true, false);
        QVERIFY(view().width() > shortWidth);
        QCOMPARE(m_controller->window()->pos(), origin);
        QCOMPARE(view().dotFrame(), QRectF(14, 14, 8, 8));
        const qreal w = labelWidth();
        for (int i = 0; i < NeonCapsuleView::waveBarCount; ++i)
            QCOMPARE(view().waveBarFrame(i), QRectF(w + 38 + 5 * i, 15, 2.5, 6));
    }

    void draggingMovesTheWindow()
    {
        m_controller->show(false, true);
        FloatingIndicatorWindow* window = m_controller->window();
        const QPoint start = window->pos();
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(window, QPoint(60, 30));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(60, 30));
        QCOMPARE(window->pos(), start + QPoint(50, 20));
    }
};

MURMORA_TEST_GUI_MAIN(FloatingIndicatorTest)
#include "FloatingIndicatorTest.moc"
