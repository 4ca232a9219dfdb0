#include "TestEnvironment.h"

#include "views/indicator/FloatingIndicatorController.h"
#include "views/indicator/FloatingIndicatorWindow.h"
#include "views/indicator/NeonCapsuleView.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// The indicator on a real X display: it appears, changes look, hides, and never takes the
// keyboard focus. With MURMORA_SCREENSHOT_DIR set, each look is saved there as a PNG.
class FloatingIndicatorDesktopTest : public QObject
{
    Q_OBJECT

    QImage grab(const QWidget* window, const QString& name)
    {
        QTest::qWait(250);  // let the window map and paint
        const QImage image = QGuiApplication::primaryScreen()
                                 ->grabWindow(0, window->x(), window->y(), window->width(), window->height())
                                 .toImage();
        const QString dir = qEnvironmentVariable("MURMORA_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
        return image;
    }
    // The window's _NET_WM_DESKTOP, read by another X client.
    static std::optional<uint32_t> workspaceOf(const QWidget* window)
    {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const char* name = "_NET_WM_DESKTOP";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, uint16_t(std::strlen(name)), name), nullptr);
        std::optional<uint32_t> value;
        if (atom) {
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, xcb_window_t(window->winId()), atom->atom,
                                 XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            if (property && xcb_get_property_value_length(property) == 4)
                value = *static_cast<uint32_t*>(xcb_get_property_value(property));
            std::free(property);
        }
        std::free(atom);
        xcb_disconnect(connection);
        return value;
    }
    // The dot's centre: its colour, dimmed by the pulse, over the dark capsule.
    static QColor dotPixel(const QImage& image) { return image.pixelColor(18, 18); }

private Q_SLOTS:
    void looksOnScreenWithoutTakingTheFocus()
    {
        QLineEdit editor;
        editor.show();
        editor.activateWindow();
        editor.setFocus();
        QTRY_VERIFY(editor.hasFocus());

        FloatingIndicatorController controller;
        controller.show(true, false);
        QWidget* window = controller.window();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(workspaceOf(window), 0xFFFFFFFFu);  // on every workspace
        const QImage recording = grab(window, QStringLiteral("recording"));
        QVERIFY(dotPixel(recording).blue() > 2 * dotPixel(recording).red());
        QVERIFY(dotPixel(recording).green() > 2 * dotPixel(recording).red());
        QCOMPARE(recording.width(), controller.capsuleView()->width());
        QVERIFY(editor.hasFocus());
        QCOMPARE(QGuiApplication::focusWindow(), editor.windowHandle());

        controller.show(false, true);
        const QImage processing = grab(window, QStringLiteral("processing"));
        QVERIFY(dotPixel(processing).blue() > dotPixel(processing).green());
        QVERIFY(dotPixel(processing).red() > dotPixel(processing).green());
        QVERIFY(processing.width() < recording.width());

        controller.hide();
        QTRY_VERIFY(!window->isVisible());
        controller.show(false, false);
        const QImage idle = grab(window, QStringLiteral("idle"));
        QVERIFY(dotPixel(idle).green() > dotPixel(idle).blue() + 64);
        QVERIFY(dotPixel(idle).green() > dotPixel(idle).red() + 64);
        QVERIFY(editor.hasFocus());
    }
};

MURMORA_TEST_GUI_MAIN(FloatingIndicatorDesktopTest)
#include "FloatingIndicatorDesktopTest.moc"
