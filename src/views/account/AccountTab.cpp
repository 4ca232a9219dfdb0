#include "views/account/AccountTab.h"

#include "services/backend/SupabaseService.h"
#include "views/account/AccountLook.h"
#include "views/account/MainThreadResult.h"
#include "views/account/SignInSheet.h"
#include "views/common/ScrollingColumn.h"
#include "views/common/ViewStyle.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

using AccountLook::TextStyle;

namespace {

QWidget* loadingRow()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("loadingRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Spinner(16));
    auto* label = new QLabel(QStringLiteral("Checking sign-in state..."));
    label->setFont(AccountLook::font(TextStyle::Caption));
    AccountLook::setTextColor(label, AccountLook::secondaryColor());
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

QVBoxLayout* stateColumn(QWidget* state)
{
    auto* column = new QVBoxLayout(state);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

}  // namespace

QColor AccountTab::brandCyan()
{
    return SignInSheet::brandCyan();
}

AccountTab::AccountTab(QWidget* parent) : AccountTab(SupabaseService::shared(), parent) {}

AccountTab::AccountTab(SupabaseService& service, QWidget* parent) : QWidget(parent), m_service(service)
{
    QVBoxLayout* column = addScrollingColumn(*this, 16, QMargins(20, 20, 20, 20));
    auto* box = new QGroupBox(QStringLiteral("Account"));
    column->addWidget(box);
    column->addStretch(1);

    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(boxLayout->contentsMargins() + QMargins(0, 4, 0, 4));
    m_states = new QStackedWidget;
    boxLayout->addWidget(m_states);

    m_states->addWidget(loadingRow());

    auto* signedIn = new QWidget;
    signedIn->setObjectName(QStringLiteral("signedInState"));
    QVBoxLayout* signedInColumn = stateColumn(signedIn);
    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(6);
    auto* seal = new QLabel;
    seal->setPixmap(AccountLook::symbol(QStringLiteral("checkmark.seal.fill"), 16, brandCyan()));
    userRow->addWidget(seal, 0, Qt::AlignVCenter);
    m_emailLabel = new QLabel;
    m_emailLabel->setObjectName(QStringLiteral("emailLabel"));
    m_emailLabel->setTextFormat(Qt::PlainText);  // the server's text, never markup
    m_emailLabel->setFont(AccountLook::font(TextStyle::Body));
    m_emailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    userRow->addWidget(m_emailLabel, 0, Qt::AlignVCenter);
    userRow->addStretch(1);
    signedInColumn->addLayout(userRow);
    auto* signOutButton = new QPushButton(QStringLiteral("Sign out"));
    signOutButton->setObjectName(QStringLiteral("signOutButton"));
    signedInColumn->addWidget(signOutButton, 0, Qt::AlignLeft);
    m_states->addWidget(signedIn);

    auto* signedOut = new QWidget;
    signedOut->setObjectName(QStringLiteral("signedOutState"));
    QVBoxLayout* signedOutColumn = stateColumn(signedOut);
    auto* notSignedIn = new QLabel(QStringLiteral("You're not signed in."));
    notSignedIn->setFont(AccountLook::font(TextStyle::Body));
    AccountLook::setTextColor(notSignedIn, AccountLook::secondaryColor());
    signedOutColumn->addWidget(notSignedIn);
    auto* signInButton = new QPushButton(QStringLiteral("Sign in"));
    signInButton->setObjectName(QStringLiteral("signInButton"));
    ViewStyle::setProminent(*signInButton, brandCyan(), Qt::black);
    signedOutColumn->addWidget(signInButton, 0, Qt::AlignLeft);
    m_states->addWidget(signedOut);

    connect(signOutButton, &QPushButton::clicked, this, &AccountTab::signOut);
    connect(signInButton, &QPushButton::clicked, this, &AccountTab::showSignInSheet);
    render();
}

AccountTab::State AccountTab::state() const
{
    if (m_isLoading)
        return State::Loading;
    return m_signedInEmail ? State::SignedIn : State::SignedOut;
}

void AccountTab::refreshSignInState()
{
    onResult(m_service.currentUser(), this, [this](const std::optional<BackendUser>& user) {
        m_signedInEmail = user ? user->email : std::nullopt;
        m_isLoading = false;
        render();
        Q_EMIT refreshed();
    });
}

void AccountTab::signOut()
{
    onResult(m_service.signOut(), this, [this] { refreshSignInState(); });
}

void AccountTab::showSignInSheet()
{
    if (m_sheet)
        return;
    // The sheet hangs over the settings window, not just over this page.
    m_sheet = new SignInSheet(m_service, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // However it closes ("Done", its close button, Escape, the window manager).
    connect(m_sheet, &QDialog::finished, this, [this] { refreshSignInState(); });
    m_sheet->open();
}

void AccountTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A restored minimised window shows the tab again without it coming into view anew.
    if (!event->spontaneous())
        refreshSignInState();
}

void AccountTab::render()
{
    m_emailLabel->setText(m_signedInEmail.value_or(QString()));
    m_states->setCurrentIndex(int(state()));
}
