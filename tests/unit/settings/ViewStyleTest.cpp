#include "views/common/ViewStyle.h"

#include "ContrastRatio.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include <functional>

namespace {

// A dark desktop theme: light text on dark window and list backgrounds, dimmed disabled text.
QPalette darkPalette()
{
    const QColor window(0x31, 0x36, 0x3b), base(0x1b, 0x1e, 0x20), text(0xfc, 0xfc, 0xfc);
    QPalette palette(text, window, window.lighter(150), window.darker(150), window.darker(120), text, Qt::white,
                     base, window);
    QColor placeholder = text;
    placeholder.setAlpha(128);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x6e, 0x70, 0x72));
    return palette;
}

// Puts the application's palette back whatever the test did.
struct PaletteRestorer
{
    QPalette saved = QApplication::palette();
    ~PaletteRestorer() { QApplication::setPalette(saved); }
};

}  // namespace

class ViewStyleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every text colour of the windows reads at AA contrast on the window and list backgrounds.
    void textColoursReachAAContrast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        for (const bool dark : {false, true})
            for (const char* role : {"secondary", "tertiary", "green", "red"})
                QTest::addRow("%s, %s", dark ? "dark" : "light", role) << dark << QString::fromLatin1(role);
    }

    void textColoursReachAAContrast()
    {
        QFETCH(bool, dark);
        QFETCH(QString, role);
        PaletteRestorer restorer;
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
        const QHash<QString, std::function<QColor()>> colours{
            {QStringLiteral("secondary"), &ViewStyle::secondaryColor},
            {QStringLiteral("tertiary"), &ViewStyle::tertiaryColor},
            {QStringLiteral("green"), &ViewStyle::green},
            {QStringLiteral("red"), &ViewStyle::red},
        };
        const QColor colour = colours.value(role)();
        for (QPalette::ColorRole background : {QPalette::Window, QPalette::Base}) {
            const double ratio = contrastRatio(colour, QApplication::palette().color(QPalette::Active, background));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                  .arg(colour.name(QColor::HexArgb))
                                                  .arg(QApplication::palette().color(background).name())
                                                  .arg(ratio, 0, 'f', 2)));
        }
    }
};

MURMORA_TEST_GUI_MAIN(ViewStyleTest)
#include "ViewStyleTest.moc"
