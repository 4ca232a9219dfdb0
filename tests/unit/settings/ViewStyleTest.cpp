#include "views/common/ViewStyle.h"

#include "AppStateFixture.h"
#include "ContrastRatio.h"
#include "TestEnvironment.h"
#include "ThemePalettes.h"
#include "views/settings/SettingsWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <functional>

namespace {

TranscriptionEntry entry(const QString& original, const QString& cleaned)
{
    TranscriptionEntry e;
    e.originalText = original;
    e.cleanedText = cleaned;
    e.timestamp = QDateTime::currentDateTimeUtc().addSecs(-90);
    return e;
}

// The colour a widget's text is drawn in: a push button's label (a checked segment's on the
// highlight), an empty field's placeholder, any other widget's foreground.
QColor drawnTextColour(const QWidget& widget)
{
    const QPalette& palette = widget.palette();
    if (auto* button = qobject_cast<const QPushButton*>(&widget))
        return palette.color(button->isChecked() ? QPalette::HighlightedText : QPalette::ButtonText);
    if (qobject_cast<const QLineEdit*>(&widget))
        return palette.color(QPalette::PlaceholderText);
    if (auto* label = qobject_cast<const QLabel*>(&widget); label && label->text().contains(QLatin1String("<a ")))
        return palette.color(QPalette::Link);
    return palette.color(widget.foregroundRole());
}

QString shownText(const QWidget& widget)
{
    if (auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (auto* field = qobject_cast<const QLineEdit*>(&widget))
        return field->text().isEmpty() ? field->placeholderText() : QString();
    return {};
}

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
        QApplication::setPalette(dark ? darkPalette() : lightPalette());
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

    // Every text of every settings tab, measured against what is drawn behind it: the window,
    // a field, a button's face, a group box, a card, the highlight of a selected segment.
    void settingsTextsReachAAContrastOnWhatTheyAreDrawnOn_data()
    {
        addPaletteRows();
    }
    void settingsTextsReachAAContrastOnWhatTheyAreDrawnOn()
    {
        QFETCH(QPalette, palette);
        PaletteRestorer restorer;
        QApplication::setPalette(palette);
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        model.setTranscriptionHistory({entry("ship it comma now", "Ship it, now."), entry("same", "same")});
        SettingsWindow window(model, f.defaults);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QStringList faint;
        int measured = 0;
        for (int tab = 0; tab < int(SettingsTab::account) + 1; ++tab) {
            window.selectTab(SettingsTab(tab));
            QApplication::processEvents();
            const QImage shot = window.grab().toImage();
            const qreal ratio = shot.devicePixelRatio();
            QVERIFY(QDir().mkpath(QStringLiteral(MURMORA_SCREENSHOT_DIR)));
            shot.save(QStringLiteral(MURMORA_SCREENSHOT_DIR "/contrast-%1-%2@%3x.png")
                          .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')),
                               rawValue(SettingsTab(tab)))
                          .arg(ratio));
            for (QWidget* widget : window.page(SettingsTab(tab))->findChildren<QWidget*>()) {
                const QString text = shownText(*widget);
                if (text.isEmpty() || !widget->isVisible() || !widget->isEnabled())
                    continue;
                const QRect visible = widget->visibleRegion().boundingRect();
                if (visible.isEmpty())
                    continue;
                const QRect inWindow(widget->mapTo(&window, visible.topLeft()), visible.size());
                const QRect pixels((QPointF(inWindow.topLeft()) * ratio).toPoint(),
                                   (QSizeF(inWindow.size()) * ratio).toSize());
                // Inside a button's border, where its face is.
                const int border = qobject_cast<QPushButton*>(widget) ? qRound(3 * ratio) : 0;
                const QColor background = mostFrequentColour(shot, pixels.adjusted(border, border, -border, -border));
                const QColor colour = drawnTextColour(*widget);
                const double contrast = contrastRatio(colour, background);
                ++measured;
                if (contrast < 4.5)
                    faint << QStringLiteral("%1 \"%2\": %3 on %4, %5:1")
                                 .arg(rawValue(SettingsTab(tab)), text.left(40), colour.name(QColor::HexArgb),
                                      background.name())
                                 .arg(contrast, 0, 'f', 2);
            }
        }
        QVERIFY(measured > 20);
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QLatin1Char('\n'))));
    }

    // The tab bar's symbols read at 3:1 on the face of their tab, selected or not.
    void tabSymbolsReachThreeToOneOnTheirTabs_data()
    {
        addPaletteRows();
    }
    void tabSymbolsReachThreeToOneOnTheirTabs()
    {
        QFETCH(QPalette, palette);
        PaletteRestorer restorer;
        QApplication::setPalette(palette);
        AppStateFixture f;
        AppState model(MODEL_ARGS(f));
        SettingsWindow window(model, f.defaults);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTabBar* bar = window.tabs()->tabBar();
        QStringList faint;
        // Each tab selected in turn (which brings it into view on a narrow window), and every
        // tab in view then.
        for (int current = 0; current < bar->count(); ++current) {
            bar->setCurrentIndex(current);
            QApplication::processEvents();
            const QImage shot = bar->grab().toImage();
            const qreal ratio = shot.devicePixelRatio();
            for (int tab = 0; tab < bar->count(); ++tab) {
                if (!bar->rect().contains(bar->tabRect(tab)))
                    continue;
                const QRect face = bar->tabRect(tab).adjusted(4, 4, -4, -4);
                const QColor background = mostFrequentColour(
                    shot, QRect((QPointF(face.topLeft()) * ratio).toPoint(), (QSizeF(face.size()) * ratio).toSize()));
                // The symbol's ink: its most opaque pixel as the tab bar asks for it.
                const QImage symbol = bar->tabIcon(tab).pixmap(bar->iconSize(), ratio).toImage();
                QColor ink;
                for (int y = 0; y < symbol.height(); ++y)
                    for (int x = 0; x < symbol.width(); ++x)
                        if (!ink.isValid() || symbol.pixelColor(x, y).alpha() > ink.alpha())
                            ink = symbol.pixelColor(x, y);
                QVERIFY2(ink.isValid() && ink.alpha() > 200, qPrintable(bar->tabText(tab)));
                const double contrast = contrastRatio(ink, background);
                const QString line = QStringLiteral("%1%2: %3 on %4, %5:1")
                                         .arg(bar->tabText(tab), tab == current ? QStringLiteral(" (selected)") : QString(),
                                              ink.name(), background.name())
                                         .arg(contrast, 0, 'f', 2);
                if (contrast < 3 && !faint.contains(line))
                    faint << line;
            }
        }
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QLatin1Char('\n'))));
    }
};

MURMORA_TEST_GUI_MAIN(ViewStyleTest)
#include "ViewStyleTest.moc"
