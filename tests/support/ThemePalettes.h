#pragma once

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QTest>

#include <map>

// The two themes the windows are measured in: the style's own light palette, and a dark one
// whose buttons are lighter than its window and whose highlight is a light blue, as in common
// dark desktop themes.
inline QPalette lightPalette()
{
    return QApplication::style()->standardPalette();
}

inline QPalette darkPalette()
{
    const QColor window(0x31, 0x36, 0x3b), base(0x1b, 0x1e, 0x20), button(0x45, 0x4a, 0x50), text(0xfc, 0xfc, 0xfc);
    QPalette palette(text, button, button.lighter(150), window.darker(150), window.darker(120), text, Qt::white,
                     base, window);
    QColor placeholder = text;
    placeholder.setAlpha(128);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(0x6e, 0x70, 0x72));
    return palette;
}

// qt6ct's "darker" scheme as it ships: a near-black window, grey buttons and tabs, a deep blue
// highlight under near-white text, a mid blue link. Its colours are listed in the order of
// QPalette::ColorRole.
inline QPalette qt6ctDarkerPalette()
{
    const auto group = [](QPalette& palette, QPalette::ColorGroup which, const char* colours) {
        const QStringList names = QString::fromLatin1(colours).split(QStringLiteral(", "));
        for (int role = 0; role < names.size(); ++role)
            palette.setColor(which, QPalette::ColorRole(role), QColor(names[role]));
    };
    const char* active = "#ffffffff, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ffffffff, #ffffffff, "
                         "#ffffffff, #ff3d3d3d, #ff222020, #ffe7e4e0, #ff12608a, #fff9f9f9, #ff0986d3, #ffa70b06, "
                         "#ff5c5b5a, #ffffffff, #ff3f3f36, #ffffffff, #80ffffff";
    const char* disabled = "#ff808080, #ff424245, #ff979797, #ff5e5c5b, #ff302f2e, #ff4a4947, #ff808080, #ffffffff, "
                           "#ff808080, #ff3d3d3d, #ff222020, #ffe7e4e0, #ff12608a, #ff808080, #ff0986d3, #ffa70b06, "
                           "#ff5c5b5a, #ffffffff, #ff3f3f36, #ffffffff, #80ffffff";
    QPalette palette;
    group(palette, QPalette::Active, active);
    group(palette, QPalette::Inactive, active);
    group(palette, QPalette::Disabled, disabled);
    return palette;
}

// The rows "light", "dark" and "qt6ct darker" of a data-driven test, with the column "palette".
inline void addPaletteRows()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("light") << lightPalette();
    QTest::newRow("dark") << darkPalette();
    QTest::newRow("qt6ct darker") << qt6ctDarkerPalette();
}

// The rows "light" and "dark" of a data-driven test, with the column "dark".
inline void addThemeRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Puts the application's palette back whatever the test did.
struct PaletteRestorer
{
    QPalette saved = QApplication::palette();
    ~PaletteRestorer() { QApplication::setPalette(saved); }
};

// The colour found most often in `rect` of `image`: the background that text there is drawn on.
inline QColor mostFrequentColour(const QImage& image, const QRect& rect)
{
    std::map<QRgb, int> counts;
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int bestCount = -1;
    for (const auto& [rgb, count] : counts)
        if (count > bestCount) {
            best = rgb;
            bestCount = count;
        }
    return QColor::fromRgb(best);
}
