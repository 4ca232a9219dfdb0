#include "views/account/SignInSheet.h"

#include "services/backend/SupabaseService.h"
#include "views/account/AccountLook.h"
#include "views/account/MainThreadResult.h"
#include "views/common/FocusMarkedButton.h"
#include "views/common/ViewStyle.h"

#include <QEnterEvent>
#include <QTextBoundaryFinder>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using AccountLook::TextStyle;

namespace {

constexpr int kColumnWidth = 380;
constexpr int kMargin = 20;
constexpr int kSpacing = 12;
constexpr int kSymbolSize = 48;
constexpr int kCloseSize = 18;
constexpr int kCloseMargin = 12;

const QString kSendFailed = QStringLiteral("Failed to send code. Check your email and try again.");
const QString kVerifyFailed = QStringLiteral("Invalid code. Try again or resend.");

QLabel* symbolLabel(const QString& name)
{
    auto* label = new QLabel;
    label->setPixmap(AccountLook::symbol(name, kSymbolSize, SignInSheet::brandCyan()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel* textLabel(const QString& text, TextStyle style, QFont::Weight weight = QFont::Normal)
{
    auto* label = new QLabel(text);
    // The prompts carry the address as typed: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AccountLook::font(style, weight));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QLabel* secondaryLabel(const QString& text)
{
    QLabel* label = textLabel(text, TextStyle::Callout);
    AccountLook::setTextColor(label, AccountLook::secondaryColor());
    return label;
}

QLabel* errorLabel(const QString& name)
{
    QLabel* label = textLabel({}, TextStyle::Caption);
    label->setObjectName(name);
    AccountLook::setTextColor(label, ViewStyle::red());
    return label;
}

// "Prominent bordered": the default button of the step, filled with the accent colour.
QPushButton* mainButton(const QString& name, bool prominent)
{
    auto* button = new FocusMarkedButton;
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setAutoDefault(false);
    if (prominent)
        ViewStyle::setProminent(*button, SignInSheet::brandCyan(), Qt::black);
    return button;
}

QPushButton* linkButton(const QString& name, const QString& text)
{
    auto* button = new FocusMarkedButton(text);
    button->setObjectName(name);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFont(AccountLook::font(TextStyle::Caption));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLineEdit* field(const QString& name, const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    ViewStyle::setPlaceholderColor(*edit);
    return edit;
}

QVBoxLayout* stepLayout(QWidget* step)
{
    auto* layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    return layout;
}

// User-perceived characters, as a person counts the digits of a code.
int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

}  // namespace

SheetCloseButton::SheetCloseButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("closeButton"));
    setToolTip(QStringLiteral("Close"));
    setAccessibleName(toolTip());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

QSize SheetCloseButton::sizeHint() const
{
    return {kCloseSize, kCloseSize};
}

QColor SheetCloseButton::currentColor() const
{
    return m_hovering ? SignInSheet::brandCyan() : QColor::fromRgbF(0.6, 0.6, 0.6);
}

void SheetCloseButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath circle;
    circle.addEllipse(box);
    // The cross is cut out of the filled circle.
    const qreal inset = box.width() * 0.32;
    const QRectF cross = box.adjusted(inset, inset, -inset, -inset);
    QPainterPathStroker stroker;
    stroker.setWidth(box.width() * 0.12);
    stroker.setCapStyle(Qt::RoundCap);
    QPainterPath lines;
    lines.moveTo(cross.topLeft());
    lines.lineTo(cross.bottomRight());
    lines.moveTo(cross.topRight());
    lines.lineTo(cross.bottomLeft());
    painter.fillPath(circle.subtracted(stroker.createStroke(lines)), currentColor());
}

void SheetCloseButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SheetCloseButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

QColor SignInSheet::brandCyan()
{
    return QColor::fromRgbF(0.094f, 0.82f, 0.878f, 1.0f);
}

SignInSheet::SignInSheet(QWidget* parent) : SignInSheet(SupabaseService::shared(), parent) {}

SignInSheet::SignInSheet(SupabaseService& service, QWidget* parent) : QDialog(parent), m_service(service)
{
    setWindowTitle(QStringLiteral("Sign in to Murmora"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kColumnWidth + 2 * kMargin);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(0);
    layout->addWidget(m_emailStep = buildEmailStep());
    layout->addWidget(m_codeStep = buildCodeStep());
    layout->addWidget(m_signedInStep = buildSignedInStep());

    m_closeButton = new SheetCloseButton(this);
    connect(m_closeButton, &QAbstractButton::clicked, this, &QDialog::reject);
    refresh();
}

QWidget* SignInSheet::buildEmailStep()
{
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("emailStep"));
    QVBoxLayout* layout = stepLayout(step);
    layout->addWidget(symbolLabel(QStringLiteral("envelope.circle.fill")));
    layout->addWidget(textLabel(QStringLiteral("Sign in to Murmora"), TextStyle::Title3, QFont::Bold));
    layout->addWidget(secondaryLabel(QStringLiteral("We'll email you a 6-digit code. No password needed.")));
    layout->addSpacing(4);
    m_emailField = field(QStringLiteral("emailField"), QStringLiteral("you@example.com"));
    m_emailField->setAccessibleName(QStringLiteral("Email address"));
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    layout->addWidget(m_emailField);
    layout->addWidget(m_emailError = errorLabel(QStringLiteral("emailError")));
    layout->addWidget(m_sendButton = mainButton(QStringLiteral("sendButton"), true));

    connect(m_emailField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_email = text;
        refresh();
    });
    connect(m_sendButton, &QPushButton::clicked, this, &SignInSheet::sendCode);
    return step;
}

QWidget* SignInSheet::buildCodeStep()
{
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("codeStep"));
    QVBoxLayout* layout = stepLayout(step);
    layout->addWidget(symbolLabel(QStringLiteral("key.fill")));
    layout->addWidget(textLabel(QStringLiteral("Check your email"), TextStyle::Title3, QFont::Bold));
    layout->addWidget(m_codePrompt = secondaryLabel({}));
    m_codePrompt->setObjectName(QStringLiteral("codePrompt"));
    layout->addSpacing(4);
    m_codeField = field(QStringLiteral("codeField"), QStringLiteral("123456"));
    m_codeField->setAccessibleName(QStringLiteral("Code"));
    m_codeField->setFont(ViewStyle::monospaced());
    layout->addWidget(m_codeField);
    layout->addWidget(m_codeError = errorLabel(QStringLiteral("codeError")));
    layout->addWidget(m_verifyButton = mainButton(QStringLiteral("verifyButton"), true));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_resendButton = linkButton(QStringLiteral("resendButton"), QStringLiteral("Resend code")));
    row->addStretch(1);
    row->addWidget(m_backButton = linkButton(QStringLiteral("backButton"), QStringLiteral("Back")));
    layout->addLayout(row);

    connect(m_codeField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_code = text;
        refresh();
    });
    connect(m_verifyButton, &QPushButton::clicked, this, &SignInSheet::verifyCode);
    connect(m_resendButton, &QPushButton::clicked, this, &SignInSheet::sendCode);
    connect(m_backButton, &QPushButton::clicked, this, &SignInSheet::backToEmail);
    return step;
}

QWidget* SignInSheet::buildSignedInStep()
{
    auto* step = new QWidget;
    step->setObjectName(QStringLiteral("signedInStep"));
    QVBoxLayout* layout = stepLayout(step);
    layout->addWidget(symbolLabel(QStringLiteral("checkmark.seal.fill")));
    layout->addWidget(textLabel(QStringLiteral("Signed in"), TextStyle::Title3, QFont::Bold));
    layout->addWidget(m_signedInEmail = secondaryLabel({}));
    m_signedInEmail->setObjectName(QStringLiteral("signedInEmail"));
    layout->addWidget(m_signOutButton = mainButton(QStringLiteral("signOutButton"), false));
    m_signOutButton->setText(QStringLiteral("Sign out"));
    layout->addWidget(m_doneButton = mainButton(QStringLiteral("doneButton"), true));
    m_doneButton->setText(QStringLiteral("Done"));

    connect(m_signOutButton, &QPushButton::clicked, this, &SignInSheet::signOut);
    connect(m_doneButton, &QPushButton::clicked, this, &QDialog::accept);
    return step;
}

void SignInSheet::sendCode()
{
    m_errorMessage.reset();
    m_isWorking = true;
    refresh();
    onResult(m_service.sendSignInCode(m_email), this, [this](bool sent) {
        m_isWorking = false;
        if (sent)
            m_step = SignInStep::Code;
        else
            m_errorMessage = kSendFailed;
        refresh();
    });
}

void SignInSheet::verifyCode()
{
    m_errorMessage.reset();
    m_isWorking = true;
    refresh();
    onResult(m_service.verifySignInCode(m_email, m_code), this, [this](const std::optional<BackendUser>& user) {
        m_isWorking = false;
        if (user)
            m_step = SignInStep::SignedIn;
        else
            m_errorMessage = kVerifyFailed;
        refresh();
    });
}

void SignInSheet::backToEmail()
{
    m_code.clear();
    m_errorMessage.reset();
    m_step = SignInStep::Email;
    refresh();
}

void SignInSheet::signOut()
{
    onResult(m_service.signOut(), this, [this] {
        m_step = SignInStep::Email;
        m_email.clear();
        m_code.clear();
        m_errorMessage.reset();
        refresh();
    });
}

void SignInSheet::refresh()
{
    QWidget* focused = focusWidget();
    const bool stepAppears = m_shownStep != m_step;
    m_shownStep = m_step;
    // The fields follow the state only where they differ, so typing keeps the cursor.
    if (m_emailField->text() != m_email)
        m_emailField->setText(m_email);
    if (m_codeField->text() != m_code)
        m_codeField->setText(m_code);

    m_emailStep->setVisible(m_step == SignInStep::Email);
    m_codeStep->setVisible(m_step == SignInStep::Code);
    m_signedInStep->setVisible(m_step == SignInStep::SignedIn);

    const QString error = m_errorMessage.value_or(QString());
    m_emailError->setText(error);
    m_emailError->setVisible(m_errorMessage.has_value() && m_step == SignInStep::Email);
    m_codeError->setText(error);
    m_codeError->setVisible(m_errorMessage.has_value() && m_step == SignInStep::Code);

    m_emailField->setEnabled(!m_isWorking);
    m_sendButton->setText(m_isWorking ? QStringLiteral("Sending...") : QStringLiteral("Send code"));
    m_sendButton->setEnabled(!m_email.isEmpty() && !m_isWorking);

    m_codePrompt->setText(QStringLiteral("We sent a code to ") + m_email + QStringLiteral(". Paste it below."));
    m_codeField->setEnabled(!m_isWorking);
    m_verifyButton->setText(m_isWorking ? QStringLiteral("Verifying...") : QStringLiteral("Verify"));
    m_verifyButton->setEnabled(characterCount(m_code) >= 6 && !m_isWorking);
    m_resendButton->setEnabled(!m_isWorking);

    m_signedInEmail->setText(m_email);

    // Return presses the main button of the step on show, wherever the focus is.
    QPushButton* main = m_step == SignInStep::Email ? m_sendButton
                        : m_step == SignInStep::Code ? m_verifyButton
                                                     : m_doneButton;
    main->setDefault(true);
    const bool focusLost = !focused || focused == this || !focused->isEnabled() || !focused->isVisibleTo(this);
    if (stepAppears || focusLost)
        placeFocus(main);

    // The sheet takes the height of the step on show.
    layout()->activate();
    setFixedHeight(layout()->sizeHint().height());
    m_closeButton->raise();
}

void SignInSheet::placeFocus(QPushButton* mainButton)
{
    QLineEdit* input = m_step == SignInStep::Email ? m_emailField
                       : m_step == SignInStep::Code ? m_codeField
                                                    : nullptr;
    QWidget* target = input ? static_cast<QWidget*>(input) : mainButton;
    // While a request runs nothing of the step takes keys: the sheet keeps them until the field
    // is enabled again, rather than a button further down the Tab chain.
    if (target->isEnabled())
        target->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void SignInSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_closeButton->move(width() - kCloseMargin - m_closeButton->width(), kCloseMargin);
}
