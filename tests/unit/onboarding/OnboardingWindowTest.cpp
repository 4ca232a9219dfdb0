#include "FakeAccessibilityTrust.h"
#include "FakeKeychain.h"
#include "FakePasteboard.h"
#include "FakeSystemSettings.h"
#include "FakeSystemSounds.h"
#include "ContrastRatio.h"
#include "ThemePalettes.h"
#include "TestEnvironment.h"
#include "models/AppState.h"
#include "platform/UserDefaults.h"
#include "views/onboarding/OnboardingWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>

#include <memory>

namespace {

QPushButton* button(QWidget& window, const QString& text)
{
    for (QPushButton* candidate : window.findChildren<QPushButton*>()) {
        if (candidate->text() == text && candidate->isVisibleTo(&window))
            return candidate;
    }
    return nullptr;
}

bool shows(QWidget& window, const QString& text)
{
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(&window))
            return true;
    }
    return false;
}

// Clicks the row of a model step that shows this size.
void clickRow(QWidget& window, const QString& size)
{
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->text() == size && label->isVisibleTo(&window)) {
            QWidget* row = label->parentWidget();
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 4, row->height() / 2));
            return;
        }
    }
    QFAIL(qPrintable(size));
}

// The size shown by the model row that has the keyboard focus, or empty text when none has it.
QString focusedRowSize()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return {};
    for (WhisperModelSize size : allWhisperModelSizes)
        for (QLabel* label : focus->findChildren<QLabel*>())
            if (label->text() == displayName(size))
                return label->text();
    return {};
}

void pressOnFocus(Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget(), key);
}

}  // namespace

class OnboardingWindowTest : public QObject
{
    Q_OBJECT

    FakeKeychain m_keychain;
    FakeSystemSounds m_sounds;
    FakePasteboard m_pasteboard;
    FakeAccessibilityTrust m_trust;
    FakeSystemSettings m_systemSettings;
    std::unique_ptr<AppState> m_model;
    bool m_microphone = true;
    int m_requests = 0;

    std::unique_ptr<OnboardingWindow> window()
    {
        auto result = std::make_unique<OnboardingWindow>(
            *m_model, UserDefaults::standard(), m_trust, m_systemSettings, [this] { return m_microphone; },
            [this] {
                ++m_requests;
                return m_microphone;
            });
        result->show();
        return result;
    }
    std::optional<bool> completed()
    {
        return UserDefaults::standard().boolValue(QStringLiteral("hasCompletedOnboarding"));
    }

private Q_SLOTS:
    void init()
    {
        UserDefaults::standard().remove(QStringLiteral("hasCompletedOnboarding"));
        UserDefaults::standard().remove(QStringLiteral("selectedModel"));
        m_trust.trusted = true;
        m_microphone = true;
        m_requests = 0;
        m_systemSettings.opened.clear();
        m_model = std::make_unique<AppState>(UserDefaults::standard(), m_keychain, m_sounds, m_pasteboard, m_trust);
    }

    void grantedMicrophoneAndTrustWalkThroughToTheEnd()
    {
        auto w = window();
        QCOMPARE(w->windowTitle(), QStringLiteral("Welcome to Murmora"));
        QVERIFY(w->width() >= 420 && w->height() >= 360);
        QVERIFY(shows(*w, QStringLiteral("Microphone granted")));
        QVERIFY(!button(*w, QStringLiteral("Grant Microphone Access")));
        button(*w, QStringLiteral("Next"))->click();
        QCOMPARE(w->currentStep(), 1);
        QVERIFY(shows(*w, QStringLiteral("Keyboard control available (XTest)")));
        QVERIFY(!button(*w, QStringLiteral("Open Privacy Settings")));
        button(*w, QStringLiteral("Next"))->click();
        QCOMPARE(w->currentStep(), 2);

        // Base is the choice of a fresh store; a tap moves the choice and stores it, nothing loads.
        QVERIFY(shows(*w, QStringLiteral("RECOMMENDED")));
        clickRow(*w, QStringLiteral("Small (~460 MB)"));
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("selectedModel")), std::optional<QString>("small"));
        QVERIFY(completed() == std::nullopt);
        button(*w, QStringLiteral("Start Using Murmora"))->click();
        QCOMPARE(completed(), std::optional<bool>(true));
        QVERIFY(!w->isVisible());
    }

    void modelRowsAreReachedWithTabAndChosenWithSpaceOrEnter()
    {
        auto w = window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        button(*w, QStringLiteral("Next"))->click();
        button(*w, QStringLiteral("Next"))->click();
        QPushButton* start = button(*w, QStringLiteral("Start Using Murmora"));
        start->setFocus();

        QStringList reached;
        for (int press = 0; press < 5; ++press) {
            pressOnFocus(Qt::Key_Tab);
            reached << focusedRowSize();
        }
        QStringList sizes;
        for (WhisperModelSize size : allWhisperModelSizes)
            sizes << displayName(size);
        QCOMPARE(reached, sizes);

        // The focused row looks different from the same row without the focus.
        pressOnFocus(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), start);
        for (int press = 0; press < 5; ++press)
            pressOnFocus(Qt::Key_Backtab);
        QCOMPARE(focusedRowSize(), displayName(WhisperModelSize::tiny));
        QWidget* tinyRow = QApplication::focusWidget();
        const QImage focused = tinyRow->grab().toImage();
        pressOnFocus(Qt::Key_Backtab);
        QVERIFY(QApplication::focusWidget() != tinyRow);
        QVERIFY(tinyRow->grab().toImage() != focused);

        // Space chooses the focused row and the focus stays on it; Return is the default button's.
        pressOnFocus(Qt::Key_Tab);
        pressOnFocus(Qt::Key_Tab);
        pressOnFocus(Qt::Key_Tab);
        QCOMPARE(focusedRowSize(), displayName(WhisperModelSize::small));
        pressOnFocus(Qt::Key_Space);
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("selectedModel")), std::optional<QString>("small"));
        QCOMPARE(focusedRowSize(), displayName(WhisperModelSize::small));
        pressOnFocus(Qt::Key_Tab);
        pressOnFocus(Qt::Key_Space);
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("selectedModel")),
                 std::optional<QString>(rawValue(WhisperModelSize::largeTurbo)));
        QVERIFY(completed() == std::nullopt);
        pressOnFocus(Qt::Key_Return);
        QCOMPARE(completed(), std::optional<bool>(true));
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("selectedModel")),
                 std::optional<QString>(rawValue(WhisperModelSize::largeTurbo)));
    }

    void modelRowsAreNamedByTheirTitles()
    {
        auto w = window();
        button(*w, QStringLiteral("Next"))->click();
        button(*w, QStringLiteral("Next"))->click();
        QStringList names;
        for (QWidget* row : w->findChildren<QWidget*>())
            if (row->focusPolicy() == Qt::StrongFocus && !qobject_cast<QPushButton*>(row) && row->isVisibleTo(w.get()))
                names << QAccessible::queryAccessibleInterface(row)->text(QAccessible::Name);
        QStringList sizes;
        for (WhisperModelSize size : allWhisperModelSizes)
            sizes << displayName(size);
        QCOMPARE(names, sizes);
    }

    // Typing only: each step takes the keys at its default button, or at its own button while
    // that one is disabled, and Return presses the enabled default button.
    void theKeyboardAloneWalksThroughEveryStep_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("everything granted") << true << true;
        QTest::newRow("microphone asked for, no keyboard control") << false << false;
    }

    void theKeyboardAloneWalksThroughEveryStep()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, trusted);
        m_microphone = microphone;
        m_trust.trusted = trusted;
        auto w = window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        const auto focusText = [] {
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            return focused ? focused->text() : QString();
        };
        const auto keyboard = [&w] { return QApplication::focusWidget() ? QApplication::focusWidget() : w.get(); };
        // A key, then whatever it set off: a stray window would take the keyboard only then.
        const auto press = [&keyboard](Qt::Key key) {
            QTest::keyClick(keyboard(), key);
            QCoreApplication::processEvents();
        };

        if (!microphone) {
            QCOMPARE(focusText(), QStringLiteral("Grant Microphone Access"));
            press(Qt::Key_Return);
            QCOMPARE(w->currentStep(), 0);
            m_microphone = true;
            press(Qt::Key_Space);
            QTRY_VERIFY(shows(*w, QStringLiteral("Microphone granted")));
        }
        QCOMPARE(focusText(), QStringLiteral("Next"));
        press(Qt::Key_Return);
        QCOMPARE(w->currentStep(), 1);

        if (!trusted) {
            QCOMPARE(focusText(), QStringLiteral("Open Privacy Settings"));
            press(Qt::Key_Return);
            QCOMPARE(w->currentStep(), 1);
            press(Qt::Key_Tab);
            QCOMPARE(focusText(), QStringLiteral("Use Clipboard Instead"));
            press(Qt::Key_Space);
        } else {
            QCOMPARE(focusText(), QStringLiteral("Next"));
            press(Qt::Key_Return);
        }
        QCOMPARE(w->currentStep(), 2);
        QCOMPARE(focusText(), QStringLiteral("Start Using Murmora"));
        press(Qt::Key_Return);
        QCOMPARE(completed(), std::optional<bool>(true));
        QVERIFY(!w->isVisible());
    }

    // Every step keeps 16 points between its symbol, title, description and first item; the
    // buttons that move on are filled with the accent colour.
    void stepsAreDrawnWithTheirGapsAndProminentButtons()
    {
        m_microphone = false;
        m_trust.trusted = false;
        auto w = window();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const struct
        {
            QString title;
            QString description;
            QString firstItem;
            QStringList prominent;
        } steps[] = {
            {QStringLiteral("Microphone Access"), QStringLiteral("Murmora needs microphone access"),
             QStringLiteral("Grant Microphone Access"), {QStringLiteral("Grant Microphone Access"), QStringLiteral("Next")}},
            {QStringLiteral("Keyboard Control"), QStringLiteral("Required for auto-typing"),
             QStringLiteral("Open Privacy Settings"), {QStringLiteral("Open Privacy Settings"), QStringLiteral("Next")}},
            {QStringLiteral("Choose Your Model"), QStringLiteral("Larger models are more accurate"),
             displayName(WhisperModelSize::tiny), {QStringLiteral("Start Using Murmora")}},
        };
        for (const auto& step : steps) {
            QCoreApplication::processEvents();
            QWidget *title = nullptr, *description = nullptr, *first = button(*w, step.firstItem);
            for (QLabel* label : w->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(w.get()))
                    continue;
                if (label->text() == step.title)
                    title = label;
                else if (label->text().startsWith(step.description))
                    description = label;
                else if (label->text() == step.firstItem)
                    first = label->parentWidget();
            }
            QVERIFY(title && description && first);
            const auto top = [&w](QWidget* widget) { return widget->mapTo(w.get(), QPoint(0, 0)).y(); };
            QCOMPARE(top(description) - (top(title) + title->height()), 16);
            QCOMPARE(top(first) - (top(description) + description->height()), 16);

            const QColor accent = w->palette().color(QPalette::Highlight);
            for (const QString& text : step.prominent) {
                QPushButton* prominent = button(*w, text);
                prominent->setEnabled(true);
                // Most of the face is of the accent's hue (the style shades it); the label and the
                // frame take the rest.
                const QImage drawn = prominent->grab().toImage();
                int filled = 0;
                for (int y = 0; y < drawn.height(); ++y)
                    for (int x = 0; x < drawn.width(); ++x) {
                        const QColor pixel = drawn.pixelColor(x, y);
                        filled += pixel.hsvSaturation() > 80 && qAbs(pixel.hsvHue() - accent.hsvHue()) < 15;
                    }
                QVERIFY2(filled * 2 > drawn.width() * drawn.height(),
                         qPrintable(text + QStringLiteral(": %1 of %2 pixels in ").arg(filled).arg(drawn.width() * drawn.height())
                                    + accent.name()));
            }
            if (w->currentStep() == 0)
                button(*w, QStringLiteral("Next"))->click();
            else if (w->currentStep() == 1)
                button(*w, QStringLiteral("Use Clipboard Instead"))->click();
        }
    }

    // The five model rows, the gap under them and "Start Using Murmora" all fit the fixed window.
    void modelStepKeepsItsGapsInsideTheWindow()
    {
        auto w = window();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        button(*w, QStringLiteral("Next"))->click();
        button(*w, QStringLiteral("Next"))->click();
        QCOMPARE(w->currentStep(), 2);
        QCoreApplication::processEvents();
        QWidget* lastRow = nullptr;
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->text() == displayName(WhisperModelSize::large) && label->isVisibleTo(w.get()))
                lastRow = label->parentWidget();
        QVERIFY(lastRow);
        QPushButton* start = button(*w, QStringLiteral("Start Using Murmora"));
        const QRect row(lastRow->mapTo(w.get(), QPoint(0, 0)), lastRow->size());
        const QRect startButton(start->mapTo(w.get(), QPoint(0, 0)), start->size());
        QVERIFY2(startButton.top() - row.bottom() - 1 >= 16,
                 qPrintable(QStringLiteral("row ends at %1, button starts at %2").arg(row.bottom()).arg(startButton.top())));
        QVERIFY2(startButton.bottom() + 1 <= w->height() - 16, qPrintable(QString::number(startButton.bottom())));
    }

    // At the desktop's usual font sizes no text of any step is cut: each label and button gets at
    // least the room its text asks for, inside the window; the model rows keep their padding
    // and the gaps between them.
    void everyStepShowsItsTextWholeAtTheDesktopsFontSize_data()
    {
        QTest::addColumn<qreal>("points");
        QTest::addColumn<bool>("granted");
        for (const qreal points : {9.0, 11.0, 13.0})
            for (const bool granted : {false, true})
                QTest::addRow("%g pt, %s", points, granted ? "granted" : "not granted") << points << granted;
    }
    void everyStepShowsItsTextWholeAtTheDesktopsFontSize()
    {
        QFETCH(qreal, points);
        QFETCH(bool, granted);
        const QFont saved = QApplication::font();
        const auto restore = qScopeGuard([&saved] { QApplication::setFont(saved); });
        QFont desktop = saved;
        desktop.setPointSizeF(points);
        QApplication::setFont(desktop);
        m_microphone = m_trust.trusted = granted;
        auto w = window();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->width() >= 420 && w->height() >= 360);
        // No larger than its first step needs: a window at its size hint lays wrapped text out wide.
        QCOMPARE(w->size(), w->minimumSize());
        QStringList cut;
        for (int step = 0; step < 3; ++step) {
            QCoreApplication::processEvents();
            QCOMPARE(w->currentStep(), step);
            for (QWidget* widget : w->findChildren<QWidget*>()) {
                auto* label = qobject_cast<QLabel*>(widget);
                auto* push = qobject_cast<QPushButton*>(widget);
                if ((!label && !push) || !widget->isVisibleTo(w.get()))
                    continue;
                const QSize needed = label && label->wordWrap()
                                         ? QSize(0, label->heightForWidth(label->width()))
                                         : widget->sizeHint();
                const QRect inWindow(widget->mapTo(w.get(), QPoint()), widget->size());
                if (widget->width() < needed.width() || widget->height() < needed.height()
                    || !w->rect().contains(inWindow))
                    cut << QStringLiteral("step %1 \"%2\": %3x%4 at %5,%6, needs %7x%8 in %9x%10")
                               .arg(step)
                               .arg(label ? label->text() : push->text())
                               .arg(widget->width()).arg(widget->height())
                               .arg(inWindow.x()).arg(inWindow.y())
                               .arg(needed.width()).arg(needed.height())
                               .arg(w->width()).arg(w->height());
            }
            if (step == 2) {
                QList<QWidget*> rows;
                for (WhisperModelSize size : allWhisperModelSizes)
                    for (QLabel* label : w->findChildren<QLabel*>())
                        if (label->text() == displayName(size) && label->isVisibleTo(w.get()))
                            rows << label->parentWidget();
                QCOMPARE(rows.size(), 5);
                for (int i = 0; i < rows.size(); ++i) {
                    const QRect row(rows[i]->mapTo(w.get(), QPoint()), rows[i]->size());
                    const QRect text = rows[i]->childrenRect();
                    QVERIFY2(text.top() >= 4 && rows[i]->height() - text.bottom() - 1 >= 4 && text.left() >= 8,
                             qPrintable(QStringLiteral("row %1: text at %2,%3 %4x%5 in %6x%7").arg(i)
                                            .arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())
                                            .arg(row.width()).arg(row.height())));
                    if (i > 0)
                        QCOMPARE(row.top() - rows[i - 1]->mapTo(w.get(), QPoint()).y() - rows[i - 1]->height(), 8);
                }
            }
            if (QPushButton* grant = button(*w, QStringLiteral("Grant Microphone Access"))) {
                m_microphone = true;
                grant->click();
                QTRY_VERIFY(button(*w, QStringLiteral("Next"))->isEnabled());
            }
            if (step == 0)
                button(*w, QStringLiteral("Next"))->click();
            else if (step == 1)
                button(*w, QStringLiteral("Use Clipboard Instead"))->click();
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    // The labels of the filled buttons read at 4.5:1 on the face the style paints, in a light
    // palette as in the dark ones.
    void prominentButtonLabelsReachAAContrastOnTheirFace_data()
    {
        addPaletteRows();
    }
    void prominentButtonLabelsReachAAContrastOnTheirFace()
    {
        QFETCH(QPalette, palette);
        PaletteRestorer restorer;
        QApplication::setPalette(palette);
        m_microphone = false;
        m_trust.trusted = false;
        auto w = window();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QStringList faint;
        const QStringList steps[] = {{QStringLiteral("Grant Microphone Access"), QStringLiteral("Next")},
                                     {QStringLiteral("Open Privacy Settings"), QStringLiteral("Next")},
                                     {QStringLiteral("Start Using Murmora")}};
        for (const QStringList& texts : steps) {
            QCoreApplication::processEvents();
            for (const QString& text : texts) {
                QPushButton* prominent = button(*w, text);
                QVERIFY2(prominent, qPrintable(text));
                prominent->setEnabled(true);
                const QImage face = prominent->grab().toImage();
                const int border = qRound(3 * face.devicePixelRatio());
                const QColor background = mostFrequentColour(face, face.rect().adjusted(border, border, -border, -border));
                const QColor ink = prominent->palette().color(QPalette::Active, QPalette::ButtonText);
                const double contrast = contrastRatio(ink, background);
                if (contrast < 4.5)
                    faint << QStringLiteral("\"%1\": %2 on %3, %4:1").arg(text, ink.name(), background.name())
                                 .arg(contrast, 0, 'f', 2);
            }
            if (w->currentStep() == 0)
                button(*w, QStringLiteral("Next"))->click();
            else if (w->currentStep() == 1)
                button(*w, QStringLiteral("Use Clipboard Instead"))->click();
        }
        QCOMPARE(w->currentStep(), 2);
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QLatin1Char('\n'))));
    }

    void refusedMicrophoneKeepsStepZero()
    {
        m_microphone = false;
        auto w = window();
        QPushButton* next = button(*w, QStringLiteral("Next"));
        QVERIFY(!next->isEnabled());
        button(*w, QStringLiteral("Grant Microphone Access"))->click();
        QTRY_COMPARE(m_requests, 1);
        QVERIFY(button(*w, QStringLiteral("Grant Microphone Access")));
        QVERIFY(!next->isEnabled());
        next->click();
        QCOMPARE(w->currentStep(), 0);

        // Asked again, a yes shows the grant and lets the user on.
        m_microphone = true;
        button(*w, QStringLiteral("Grant Microphone Access"))->click();
        QTRY_VERIFY(shows(*w, QStringLiteral("Microphone granted")));
        QVERIFY(next->isEnabled());
    }

    void untrustedAccessibilityStep()
    {
        m_trust.trusted = false;
        auto w = window();
        button(*w, QStringLiteral("Next"))->click();
        QPushButton* next = button(*w, QStringLiteral("Next"));
        QVERIFY(!next->isEnabled());
        QVERIFY(shows(*w, QStringLiteral("Auto-type needs an X11 session whose X server offers the XTest extension")));
        QPushButton* clipboard = button(*w, QStringLiteral("Use Clipboard Instead"));
        QCOMPARE(clipboard->toolTip(), QStringLiteral("Without keyboard control, transcribed text is copied to your "
                                                      "clipboard — paste it with Ctrl+V"));

        button(*w, QStringLiteral("Open Privacy Settings"))->click();
        QCOMPARE(m_systemSettings.opened, QList<SystemSettings::Page>{SystemSettings::Page::privacy});
        // The check keeps running while the trust is missing and shows the grant once it is there.
        QTest::qWait(OnboardingWindow::accessibilityPollMs + 200);
        QVERIFY(!next->isEnabled());
        m_trust.trusted = true;
        QTRY_VERIFY_WITH_TIMEOUT(shows(*w, QStringLiteral("Keyboard control available (XTest)")), 5000);
        QVERIFY(next->isEnabled());

        clipboard->click();
        QCOMPARE(w->currentStep(), 2);
    }

    void clipboardSkipsAnUntrustedStepAndClosingStoresNothing()
    {
        m_trust.trusted = false;
        auto w = window();
        button(*w, QStringLiteral("Next"))->click();
        button(*w, QStringLiteral("Use Clipboard Instead"))->click();
        QCOMPARE(w->currentStep(), 2);
        w->close();
        QVERIFY(completed() == std::nullopt);
    }
};

MURMORA_TEST_GUI_MAIN(OnboardingWindowTest)
#include "OnboardingWindowTest.moc"
