#include "views/settings/GeneralTab.h"

#include "models/AppState.h"
#include "platform/AccessibilityTrust.h"
#include "platform/NativeKeys.h"
#include "platform/SystemSettings.h"
#include "services/desktop/HotkeyService.h"
#include "views/common/AccessibleWidgets.h"
#include "views/common/ScrollingColumn.h"
#include "views/common/SymbolIcons.h"
#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

using ViewStyle::TextStyle;

namespace {

const QString defaultHotkeyText = QStringLiteral("Super + D");

QString hotkeyText(const AppState& appState)
{
    HotkeyService* hotkeys = appState.hotkeyService();
    return hotkeys ? hotkeys->displayString() : defaultHotkeyText;
}

QLabel* help(const QString& text, QWidget* parent = nullptr)
{
    return ViewStyle::label(text, TextStyle::caption, ViewStyle::secondaryColor(), parent);
}

// A help line indented so that it starts under the control above it.
QWidget* indented(QWidget* widget, int indent)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->addWidget(widget);
    return row;
}

QGroupBox* group(const QString& title, int spacing, QVBoxLayout*& content)
{
    auto* box = new QGroupBox(title);
    content = new QVBoxLayout(box);
    content->setSpacing(spacing);
    return box;
}

QLabel* symbolLabel(const QString& symbol, int size, const QColor& tint)
{
    auto* label = new QLabel;
    label->setPixmap(SymbolIcons::pixmap(symbol, size, tint, qApp->devicePixelRatio()));
    return label;
}

}  // namespace

// ---- HotkeyCapture ----

HotkeyCapture* HotkeyCapture::running(AppState& appState)
{
    return appState.findChild<HotkeyCapture*>(QString(), Qt::FindDirectChildrenOnly);
}

HotkeyCapture* HotkeyCapture::start(AppState& appState)
{
    if (HotkeyCapture* capture = running(appState))
        return capture;
    return new HotkeyCapture(appState);
}

HotkeyCapture::HotkeyCapture(AppState& appState)
    : QObject(&appState)
    , m_appState(appState)
    , m_hotkeys(appState.hotkeyService())
{
    qApp->installEventFilter(this);
    // A combination the global grab holds never arrives as a key event in our windows; the
    // hotkey service hands it over while one of them has the focus.
    if (m_hotkeys) {
        m_hotkeys->setCaptureHandler([this](quint32 keyCode, quint32 modifiers) {
            if (!QApplication::activeWindow())
                return false;
            take(keyCode, modifiers);
            return true;
        });
    }
}

HotkeyCapture::~HotkeyCapture()
{
    stopWatching();
}

quint32 HotkeyCapture::modifierMask(Qt::KeyboardModifiers modifiers)
{
    quint32 mask = 0;
    // Qt calls the Super (Windows) key Meta on X11; it stands for Command.
    if (modifiers & Qt::MetaModifier)
        mask |= 256;
    if (modifiers & Qt::ShiftModifier)
        mask |= 512;
    if (modifiers & Qt::AltModifier)
        mask |= 2048;
    if (modifiers & Qt::ControlModifier)
        mask |= 4096;
    return mask;
}

void HotkeyCapture::stopWatching()
{
    qApp->removeEventFilter(this);
    if (m_hotkeys)
        m_hotkeys->setCaptureHandler({});
    m_hotkeys.clear();
}

void HotkeyCapture::take(quint32 keyCode, quint32 modifiers)
{
    stopWatching();
    // No longer the running capture: the next "Change" starts a new one.
    setParent(nullptr);
    HotkeyService* hotkeys = m_appState.hotkeyService();
    if (modifiers != 0 && hotkeys)
        hotkeys->updateHotkey(keyCode, modifiers);
    Q_EMIT ended();
    deleteLater();
}

bool HotkeyCapture::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key so no shortcut of the window swallows it before the key press arrives.
        event->accept();
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A lone modifier key is not yet the combination.
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
        return true;
    default:
        break;
    }
    const quint32 mask = modifierMask(key->modifiers());
    const std::optional<int> keyCode = keyCodeForKeyEvent(key->nativeVirtualKey(), key->key());
    // A key the program has no code for cannot be stored: the capture ends unchanged.
    take(keyCode ? quint32(*keyCode) : 0, keyCode ? mask : 0);
    return true;
}

// ---- HotkeyPicker ----

HotkeyPicker::HotkeyPicker(AppState& appState, QWidget* parent)
    : QPushButton(QStringLiteral("Change"), parent)
    , m_appState(appState)
{
    setFont(ViewStyle::font(TextStyle::caption));
    setAutoDefault(false);
    setAccessibleName(QStringLiteral("Change hotkey"));
    connect(this, &QPushButton::clicked, this, [this] { follow(HotkeyCapture::start(m_appState)); });
    if (HotkeyCapture* capture = HotkeyCapture::running(m_appState))
        follow(capture);
}

void HotkeyPicker::follow(HotkeyCapture* capture)
{
    setText(QStringLiteral("Press key..."));
    setAccessibleName(text());
    if (m_capture == capture)
        return;
    m_capture = capture;
    connect(capture, &HotkeyCapture::ended, this, [this] {
        m_capture.clear();
        setText(QStringLiteral("Change"));
        setAccessibleName(QStringLiteral("Change hotkey"));
        Q_EMIT captureEnded();
    });
}

// ---- PermissionBadge ----

PermissionBadge::PermissionBadge(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_icon = new QLabel(this);
    m_text = ViewStyle::label(QString(), TextStyle::caption, ViewStyle::secondaryColor(), this);
    m_text->setWordWrap(false);
    layout->addWidget(m_icon);
    layout->addWidget(m_text);
    setGranted(false);
}

void PermissionBadge::setGranted(bool granted)
{
    m_granted = granted;
    const int size = QFontMetrics(ViewStyle::font(TextStyle::body)).height();
    m_icon->setPixmap(granted ? SymbolIcons::pixmap(QStringLiteral("checkmark.circle.fill"), size,
                                                    ViewStyle::green(), qApp->devicePixelRatio())
                              : SymbolIcons::pixmap(QStringLiteral("xmark.circle.fill"), size,
                                                    ViewStyle::red(), qApp->devicePixelRatio()));
    m_text->setText(granted ? QStringLiteral("Granted") : QStringLiteral("Not granted"));
}

QString PermissionBadge::text() const
{
    return m_text->text();
}

// ---- GeneralTab ----

GeneralTab::GeneralTab(AppState& appState, QWidget* parent)
    : GeneralTab(appState, AccessibilityTrust::system(), SystemSettings::system(), parent)
{
}

GeneralTab::GeneralTab(AppState& appState, AccessibilityTrust& accessibility, SystemSettings& systemSettings,
                       QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_accessibility(accessibility)
    , m_systemSettings(systemSettings)
{
    QVBoxLayout* groups = addScrollingColumn(*this, 16, std::nullopt, Qt::ScrollBarAlwaysOn);
    QVBoxLayout* box = nullptr;

    // 1. Recording
    groups->addWidget(group(QStringLiteral("Recording"), 8, box));
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Hotkey:")));
        m_hotkeyLabel = new QLabel;
        m_hotkeyLabel->setObjectName(QStringLiteral("hotkeyCombination"));
        m_hotkeyLabel->setTextFormat(Qt::PlainText);  // key names such as "<" are text
        m_hotkeyLabel->setFont(ViewStyle::monospaced());
        m_hotkeyLabel->setContentsMargins(8, 4, 8, 4);
        m_hotkeyLabel->setStyleSheet(QStringLiteral("QLabel#hotkeyCombination { background: palette(midlight); "
                                                    "border-radius: 6px; }"));
        row->addWidget(m_hotkeyLabel);
        row->addStretch();
        m_picker = new HotkeyPicker(appState);
        row->addWidget(m_picker);
        box->addLayout(row);
    }
    box->addWidget(help(QStringLiteral("Re-paste last dictation: Ctrl+Shift+Super+V")));
    m_hindi = new QCheckBox(QStringLiteral("Devanagari Hindi (शुद्ध हिंदी)"));
    box->addWidget(m_hindi);
    box->addWidget(help(QStringLiteral("Pure Hindi dictation in Devanagari script. Keep OFF for Hinglish or "
                                       "English — auto-detect handles mixed speech best.")));
    m_autoType = new QCheckBox(QStringLiteral("Auto-type transcribed text"));
    box->addWidget(m_autoType);

    // 2. Transcription
    groups->addWidget(group(QStringLiteral("Transcription"), 6, box));
    m_cloud = new QCheckBox(QStringLiteral("Cloud transcription"));
    box->addWidget(m_cloud);
    box->addWidget(help(QStringLiteral("Transcribes once at stop via Groq with your API key (fast cloud model). "
                                       "Off = 100% on-device, audio never leaves your computer.")));
    {
        m_groqWarning = new QWidget;
        auto* row = new QHBoxLayout(m_groqWarning);
        row->setContentsMargins(0, 0, 0, 0);
        const QFont font = ViewStyle::font(TextStyle::caption2);
        row->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), QFontMetrics(font).height(),
                                   ViewStyle::secondaryColor()));
        row->addWidget(ViewStyle::label(QStringLiteral("Add a Groq API key in AI Cleanup tab first"),
                                        TextStyle::caption2, ViewStyle::secondaryColor()),
                       1);
        box->addWidget(m_groqWarning);
    }

    // 3. Push-to-Talk
    groups->addWidget(group(QStringLiteral("Push-to-Talk"), 6, box));
    {
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(QStringLiteral("Hold to record:"));
        row->addWidget(caption);
        m_ptt = new QComboBox;
        AccessibleWidgets::nameComboBox(*m_ptt, QStringLiteral("Push-to-talk key"));
        for (PTTKey key : allPTTKeys)
            m_ptt->addItem(displayName(key), rawValue(key));
        caption->setBuddy(m_ptt);
        row->addWidget(m_ptt);
        row->addStretch();
        box->addLayout(row);
    }
    box->addWidget(help(QStringLiteral("Hold the selected key to record. Release to transcribe and paste. "
                                       "Super+D toggle also keeps working.")));
    box->addWidget(ViewStyle::label(QStringLiteral("Tip: short taps under 200ms are ignored as accidental."),
                                    TextStyle::caption2, ViewStyle::tertiaryColor()));

    // 4. Sound
    groups->addWidget(group(QStringLiteral("Sound"), 4, box));
    m_sound = new QCheckBox(QStringLiteral("Play sound on recording start/stop"));
    box->addWidget(m_sound);
    box->addWidget(help(QStringLiteral("Quiet system click on start, soft thud on stop.")));

    // 5. Brand
    groups->addWidget(group(QStringLiteral("Brand"), 6, box));
    {
        auto* row = new QHBoxLayout;
        QLabel* caption = ViewStyle::label(QStringLiteral("Capsule label:"), TextStyle::caption,
                                           ViewStyle::secondaryColor());
        caption->setWordWrap(false);
        caption->setFixedWidth(110);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(caption);
        row->setSpacing(6);
        m_label = new QLineEdit;
        m_label->setPlaceholderText(QStringLiteral("Korvane"));
        ViewStyle::setPlaceholderColor(*m_label);
        m_label->setFont(ViewStyle::monospaced());
        caption->setBuddy(m_label);
        m_label->setAccessibleName(QStringLiteral("Capsule label"));
        row->addWidget(m_label, 1);
        box->addLayout(row);
    }
    box->addWidget(indented(help(QStringLiteral("Shown on the floating capsule while recording. Put your name, your "
                                                "brand, anything up to ~14 characters so it fits.")),
                            116));

    // 6. Text Processing
    groups->addWidget(group(QStringLiteral("Text Processing"), 8, box));
    m_smartPunctuation = new QCheckBox(QStringLiteral("Smart Punctuation"));
    box->addWidget(m_smartPunctuation);
    box->addWidget(indented(help(QStringLiteral("Say \"comma\", \"period\", \"question mark\", \"new line\" etc.")), 20));
    m_scratchThat = new QCheckBox(QStringLiteral("\"Scratch That\" Voice Commands"));
    box->addWidget(m_scratchThat);
    box->addWidget(indented(help(QStringLiteral("\"scratch that\" = delete last, \"delete word\", \"clear all\"")), 20));

    // 7. Permissions
    groups->addWidget(group(QStringLiteral("Permissions"), 6, box));
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Microphone")));
        row->addStretch();
        m_microphone = new PermissionBadge;
        row->addWidget(m_microphone);
        box->addLayout(row);
    }
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Keyboard control (auto-type)")));
        row->addStretch();
        m_accessibilityBadge = new PermissionBadge;
        row->addWidget(m_accessibilityBadge);
        box->addLayout(row);
    }
    m_openAccessibility = new QPushButton(QStringLiteral("Open Privacy Settings"));
    m_openAccessibility->setFont(ViewStyle::font(TextStyle::caption));
    box->addWidget(m_openAccessibility, 0, Qt::AlignHCenter);
    groups->addStretch();

    connect(m_picker, &HotkeyPicker::captureEnded, this, [this] { m_hotkeyLabel->setText(hotkeyText(m_appState)); });
    connect(m_hindi, &QCheckBox::toggled, this, [this](bool on) { m_appState.setHindiMode(on); });
    connect(m_autoType, &QCheckBox::toggled, this, [this](bool on) { m_appState.setAutoTypeEnabled(on); });
    connect(m_cloud, &QCheckBox::toggled, this, [this](bool on) { m_appState.setUseCloudTranscription(on); });
    connect(m_ptt, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            m_appState.setPttKey(allPTTKeys[size_t(index)]);
    });
    connect(m_sound, &QCheckBox::toggled, this, [this](bool on) { m_appState.setSoundEnabled(on); });
    connect(m_label, &QLineEdit::textEdited, this, [this](const QString& text) { m_appState.setListeningLabel(text); });
    connect(m_smartPunctuation, &QCheckBox::toggled, this,
            [this](bool on) { m_appState.setSmartPunctuationEnabled(on); });
    connect(m_scratchThat, &QCheckBox::toggled, this, [this](bool on) { m_appState.setScratchThatEnabled(on); });
    connect(m_openAccessibility, &QPushButton::clicked, this, [this] {
        // X11 has no trust prompt to show: the desktop's privacy settings stand in for it.
        if (!m_accessibility.isProcessTrusted())
            m_systemSettings.open(SystemSettings::Page::privacy);
    });
    // The cloud switch also changes from the menu; keep the box in step.
    connect(&m_appState, &AppState::useCloudTranscriptionChanged, this, [this] {
        const QSignalBlocker blocker(m_cloud);
        m_cloud->setChecked(m_appState.useCloudTranscription());
    });

    refresh();
}

void GeneralTab::refresh()
{
    m_hotkeyLabel->setText(hotkeyText(m_appState));
    const auto set = [](QCheckBox* box, bool on) {
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    };
    set(m_hindi, m_appState.hindiMode());
    set(m_autoType, m_appState.autoTypeEnabled());
    set(m_cloud, m_appState.useCloudTranscription());
    set(m_sound, m_appState.soundEnabled());
    set(m_smartPunctuation, m_appState.smartPunctuationEnabled());
    set(m_scratchThat, m_appState.scratchThatEnabled());
    m_groqWarning->setVisible(m_appState.groqApiKey().isEmpty());
    {
        const QSignalBlocker blocker(m_ptt);
        m_ptt->setCurrentIndex(m_ptt->findData(rawValue(m_appState.pttKey())));
    }
    if (!m_label->hasFocus())
        m_label->setText(m_appState.listeningLabel());
    // Linux has no microphone permission: capture failures report themselves.
    m_microphone->setGranted(true);
    const bool trusted = m_accessibility.isProcessTrusted();
    m_accessibilityBadge->setGranted(trusted);
    m_openAccessibility->setVisible(!trusted);
}

void GeneralTab::showEvent(QShowEvent* event)
{
    refresh();
    QWidget::showEvent(event);
}
