#include "views/onboarding/OnboardingWindow.h"

#include "models/AppState.h"
#include "platform/AccessibilityTrust.h"
#include "platform/SystemSettings.h"
#include "platform/UserDefaults.h"
#include "views/common/AccessibleWidgets.h"
#include "views/common/FocusMarkedButton.h"
#include "views/common/SymbolIcons.h"
#include "views/common/ViewStyle.h"
#include "views/common/WindowPlacement.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using ViewStyle::TextStyle;

namespace {

constexpr int windowWidth = 420;
constexpr int windowHeight = 360;
constexpr int stepSymbolSize = 48;

QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint)
{
    auto* label = new QLabel;
    label->setPixmap(SymbolIcons::pixmap(symbol, size, tint, qApp->devicePixelRatio()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A symbol and a text side by side, both in `color`.
QWidget* symbolText(const QString& symbol, const QString& text, const QColor& color)
{
    auto* widget = new QWidget;
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel* label = ViewStyle::label(text, TextStyle::body, color);
    label->setWordWrap(false);
    row->addStretch();
    row->addWidget(symbolLabel(symbol, QFontMetrics(label->font()).height(), color));
    row->addWidget(label);
    row->addStretch();
    return widget;
}

// Filled with the accent colour, like the sign-in sheet's main buttons.
QPushButton* prominentButton(const QString& text)
{
    auto* button = new FocusMarkedButton(text);
    button->setAutoDefault(false);
    const QColor accent = button->palette().color(QPalette::Active, QPalette::Highlight);
    ViewStyle::setProminent(*button, accent, ViewStyle::textOn(accent));
    return button;
}

// The step's button that moves on: prominent, marked as the default, pressed by Return.
QPushButton* defaultButton(const QString& text)
{
    QPushButton* button = prominentButton(text);
    button->setDefault(true);
    return button;
}

// Moves the keyboard focus from `from`, which is about to go, to `to`.
void handFocus(QWidget* from, QWidget* to)
{
    if (from->window()->focusWidget() == from)
        to->setFocus(Qt::OtherFocusReason);
}

// A step: symbol, headline title and centred description, then the step's own items, flexible
// space and the bottom row.
struct StepLayout
{
    QWidget* widget;
    QVBoxLayout* items;
    QHBoxLayout* bottom;
};

StepLayout stepLayout(const QString& symbol, const QColor& color, const QString& title, const QString& description)
{
    auto* widget = new QWidget;
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(24, 0, 24, 16);
    column->setSpacing(16);
    column->addWidget(symbolLabel(symbol, stepSymbolSize, color));
    QLabel* heading = ViewStyle::label(title, TextStyle::headline);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    QLabel* text = ViewStyle::label(description, TextStyle::callout, ViewStyle::secondaryColor());
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* items = new QVBoxLayout;
    items->setSpacing(8);
    column->addLayout(items);
    column->addStretch();
    auto* bottom = new QHBoxLayout;
    column->addLayout(bottom);
    return {widget, items, bottom};
}

class StepDot : public QWidget
{
public:
    StepDot() { setFixedSize(8, 8); }
    void setFilled(bool filled)
    {
        m_filled = filled;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor grey(Qt::gray);
        grey.setAlphaF(0.3f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_filled ? palette().color(QPalette::Highlight) : grey);
        painter.drawEllipse(rect());
    }

private:
    bool m_filled = false;
};

// One size of the model step: a check or an empty circle, the label, and for base the
// "RECOMMENDED" badge; the whole row is clickable. Tab reaches it and Space chooses it; Return is
// left to the step's default button.
class ModelRow : public QWidget
{
public:
    ModelRow(WhisperModelSize size, std::function<void()> onTap)
        : m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        AccessibleWidgets::markChoice(*this);
        setAccessibleName(displayName(size));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        m_mark = new QLabel;
        m_mark->setAlignment(Qt::AlignCenter);
        row->addWidget(m_mark);
        row->addWidget(new QLabel(displayName(size)));
        row->addStretch();
        if (size == WhisperModelSize::base) {
            auto* badge = new QLabel(QStringLiteral("RECOMMENDED"));
            QFont bold = ViewStyle::font(TextStyle::caption2);
            bold.setBold(true);
            badge->setFont(bold);
            badge->setContentsMargins(6, 2, 6, 2);
            const int radius = (QFontMetrics(bold).height() + 4) / 2;
            badge->setStyleSheet(QStringLiteral("background: rgba(46, 160, 67, 51); border-radius: %1px;").arg(radius));
            row->addWidget(badge);
        }
        setSelected(false);
    }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected)
    {
        m_selected = selected;
        AccessibleWidgets::setChosen(*this, selected);
        const int size = fontMetrics().height();
        m_mark->setPixmap(selected ? SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), size,
                                                         ViewStyle::blue(), qApp->devicePixelRatio())
                                   : SymbolIcons::pixmap(QStringLiteral("circle"), size, QColor(Qt::gray),
                                                         qApp->devicePixelRatio()));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_selected) {
            painter.setRenderHint(QPainter::Antialiasing);
            QColor accent = palette().color(QPalette::Highlight);
            accent.setAlphaF(0.1f);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), 6, 6);
            painter.fillPath(path, accent);
        }
        if (hasFocus())
            ViewStyle::drawFocusFrame(painter, *this);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space && m_onTap) {
            m_onTap();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    bool m_selected = false;
    QLabel* m_mark = nullptr;
    std::function<void()> m_onTap;
};

// The rows of every size; a choice moves the check mark and the highlight, and the keyboard focus
// stays where it is. The choice is only stored: nothing loads.
class ModelChoice : public QWidget
{
public:
    explicit ModelChoice(AppState& appState)
        : m_appState(appState)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        for (WhisperModelSize size : allWhisperModelSizes) {
            auto* row = new ModelRow(size, [this, size] {
                m_appState.setSelectedModel(size);
                showSelection();
            });
            m_rows.push_back({size, row});
            column->addWidget(row);
        }
        showSelection();
    }

private:
    void showSelection()
    {
        const WhisperModelSize selected = m_appState.selectedModel();
        for (const auto& [size, row] : m_rows)
            row->setSelected(size == selected);
    }

    AppState& m_appState;
    std::vector<std::pair<WhisperModelSize, ModelRow*>> m_rows;
};

}  // namespace

OnboardingWindow::OnboardingWindow(AppState& appState, QWidget* parent)
    : OnboardingWindow(appState, UserDefaults::standard(), AccessibilityTrust::system(), SystemSettings::system(),
                       [] { return true; }, [] { return true; }, parent)
{
}

OnboardingWindow::OnboardingWindow(AppState& appState, UserDefaults& defaults, AccessibilityTrust& accessibility,
                                   SystemSettings& systemSettings, MicrophoneAccess microphoneStatus,
                                   MicrophoneAccess requestMicrophone, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_appState(appState)
    , m_defaults(defaults)
    , m_accessibility(accessibility)
    , m_systemSettings(systemSettings)
    , m_microphoneStatus(std::move(microphoneStatus))
    , m_requestMicrophone(std::move(requestMicrophone))
{
    setWindowTitle(QStringLiteral("Welcome to Murmora"));
    setObjectName(QStringLiteral("onboarding"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(0);
    QLabel* title = ViewStyle::label(QStringLiteral("Murmora"), TextStyle::title2);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    column->addSpacing(8);
    auto* dots = new QHBoxLayout;
    dots->setSpacing(8);
    dots->addStretch();
    for (int i = 0; i < 3; ++i) {
        auto* dot = new StepDot;
        m_dots << dot;
        dots->addWidget(dot);
    }
    dots->addStretch();
    column->addLayout(dots);

    column->addSpacing(12);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    column->addSpacing(12);

    m_stepArea = new QVBoxLayout;
    m_stepArea->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_stepArea, 1);

    showStep(0);
    WindowPlacement::centreOnPointerScreen(*this);
}

bool OnboardingWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A step shown, or an item of it shown or hidden, asks for a new layout.
    if (event->type() == QEvent::LayoutRequest)
        fitContent();
    return handled;
}

void OnboardingWindow::fitContent()
{
    // The smallest size, grown to the content at the desktop's font; the window grows with a
    // step that needs more room and never shrinks under the user.
    const int width = std::max(windowWidth, layout()->totalMinimumSize().width());
    const int height = std::max(windowHeight, hasHeightForWidth() ? heightForWidth(width) : sizeHint().height());
    const QSize needed(width, height);
    setMinimumSize(needed);
    // Unsized, a window would open at its size hint, which lays wrapped text out wide.
    if (!testAttribute(Qt::WA_Resized))
        resize(needed);
    else if (size().width() < width || size().height() < height)
        resize(size().expandedTo(needed));
}

void OnboardingWindow::showStep(int step)
{
    m_currentStep = step;
    for (int i = 0; i < m_dots.size(); ++i)
        static_cast<StepDot*>(m_dots[i])->setFilled(step >= i);
    if (m_step) {
        m_step->hide();
        m_step->deleteLater();
    }
    m_defaultButton = nullptr;
    m_stepAction = nullptr;
    m_step = step == 0 ? microphoneStep() : step == 1 ? accessibilityStep() : step == 2 ? modelStep() : new QWidget;
    m_stepArea->addWidget(m_step);
    m_step->show();
    layout()->activate();
    fitContent();
    // The new step takes the keyboard at its default button, or at its own button while the
    // default one waits for a grant.
    if (m_defaultButton && m_defaultButton->isEnabled())
        m_defaultButton->setFocus(Qt::OtherFocusReason);
    else if (m_stepAction)
        m_stepAction->setFocus(Qt::OtherFocusReason);
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && m_defaultButton && m_defaultButton->isEnabled()) {
        m_defaultButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget* OnboardingWindow::microphoneStep()
{
    StepLayout step = stepLayout(QStringLiteral("mic.circle.fill"), ViewStyle::blue(), QStringLiteral("Microphone Access"),
                                 QStringLiteral("Murmora needs microphone access to transcribe your voice. All "
                                                "processing happens locally on your computer."));
    const bool granted = m_microphoneStatus();
    auto* next = m_defaultButton = defaultButton(QStringLiteral("Next"));
    next->setEnabled(granted);
    if (granted) {
        step.items->addWidget(symbolText(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Microphone granted"),
                                         ViewStyle::green()));
    } else {
        auto* grant = m_stepAction = prominentButton(QStringLiteral("Grant Microphone Access"));
        step.items->addWidget(grant, 0, Qt::AlignHCenter);
        connect(grant, &QPushButton::clicked, this, [this, grant, next, items = step.items] {
            // A task on the main thread asks; its answer replaces the granted state.
            QMetaObject::invokeMethod(
                this,
                [this, grant, next, items] {
                    if (!m_requestMicrophone())
                        return;
                    next->setEnabled(true);
                    handFocus(grant, next);
                    grant->hide();
                    items->addWidget(symbolText(QStringLiteral("checkmark.circle.fill"),
                                                QStringLiteral("Microphone granted"), ViewStyle::green()));
                },
                Qt::QueuedConnection);
        });
    }
    step.bottom->addStretch();
    step.bottom->addWidget(next);
    connect(next, &QPushButton::clicked, this, [this] { showStep(1); });
    return step.widget;
}

QWidget* OnboardingWindow::accessibilityStep()
{
    StepLayout step = stepLayout(QStringLiteral("hand.raised.circle.fill"), ViewStyle::orange(),
                                 QStringLiteral("Keyboard Control"),
                                 QStringLiteral("Required for auto-typing transcribed text at your cursor: Murmora "
                                                "presses Ctrl+V through the X server's XTest extension. Without "
                                                "this, text will be copied to clipboard instead."));
    auto* next = m_defaultButton = defaultButton(QStringLiteral("Next"));
    QWidget* grantedLabel = symbolText(QStringLiteral("checkmark.circle.fill"),
                                       QStringLiteral("Keyboard control available (XTest)"), ViewStyle::green());
    step.items->addWidget(grantedLabel);
    // In the step before its visibility is set: shown without a parent it would be a window of
    // its own, which takes the activation and the keyboard from this one.
    auto* notGranted = new QWidget;
    step.items->addWidget(notGranted);
    {
        auto* column = new QVBoxLayout(notGranted);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* open = m_stepAction = prominentButton(QStringLiteral("Open Privacy Settings"));
        column->addWidget(open, 0, Qt::AlignHCenter);
        QLabel* hint = ViewStyle::label(QStringLiteral("Auto-type needs an X11 session whose X server offers the "
                                                       "XTest extension"),
                                        TextStyle::caption, ViewStyle::secondaryColor());
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
        auto setGranted = [next, grantedLabel, notGranted, open](bool granted) {
            next->setEnabled(granted);
            if (granted)
                handFocus(open, next);
            grantedLabel->setVisible(granted);
            notGranted->setVisible(!granted);
        };
        setGranted(m_accessibility.isProcessTrusted());
        connect(open, &QPushButton::clicked, this, [this, setGranted, owner = step.widget] {
            // X11 has no trust prompt: the desktop's privacy settings stand in for it. Each press
            // starts a check of its own that ends only once the trust is there.
            m_accessibility.isProcessTrusted();
            m_systemSettings.open(SystemSettings::Page::privacy);
            auto* timer = new QTimer(owner);
            timer->setInterval(accessibilityPollMs);
            connect(timer, &QTimer::timeout, owner, [this, timer, setGranted] {
                if (!m_accessibility.isProcessTrusted())
                    return;
                setGranted(true);
                timer->stop();
                timer->deleteLater();
            });
            timer->start();
        });
    }

    auto* clipboard = new QPushButton(QStringLiteral("Use Clipboard Instead"));
    clipboard->setAutoDefault(false);
    clipboard->setToolTip(QStringLiteral("Without keyboard control, transcribed text is copied to your clipboard — "
                                         "paste it with Ctrl+V"));
    step.bottom->addWidget(clipboard);
    step.bottom->addStretch();
    step.bottom->addWidget(next);
    connect(clipboard, &QPushButton::clicked, this, [this] { showStep(2); });
    connect(next, &QPushButton::clicked, this, [this] { showStep(2); });
    return step.widget;
}

QWidget* OnboardingWindow::modelStep()
{
    StepLayout step = stepLayout(QStringLiteral("cpu.fill"), ViewStyle::purple(), QStringLiteral("Choose Your Model"),
                                 QStringLiteral("Larger models are more accurate but use more memory. You can change "
                                                "this later in Settings."));
    step.items->addWidget(new ModelChoice(m_appState));

    auto* start = m_defaultButton = defaultButton(QStringLiteral("Start Using Murmora"));
    step.bottom->addStretch();
    step.bottom->addWidget(start);
    connect(start, &QPushButton::clicked, this, &OnboardingWindow::completeOnboarding);
    return step.widget;
}

void OnboardingWindow::completeOnboarding()
{
    m_defaults.set(QStringLiteral("hasCompletedOnboarding"), true);
    close();
}
