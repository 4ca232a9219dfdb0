#pragma once

#include <QApplication>
#include <QImage>
#include <QPalette>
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
