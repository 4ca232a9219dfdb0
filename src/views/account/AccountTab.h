#pragma once

#include "views/account/SignInSheet.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class SupabaseService;

// The settings window's Account tab: who is signed in to the backend, with "Sign in" (the
// sign-in sheet) or "Sign out". It asks the backend service itself each time it is shown, after
// its own sign-out and whenever the sheet closes; overlapping refreshes each apply their result
// when it arrives.
class AccountTab final : public QWidget
{
    Q_OBJECT

public:
    enum class State { Loading, SignedIn, SignedOut };

    static QColor brandCyan();

    explicit AccountTab(QWidget* parent = nullptr);
    AccountTab(SupabaseService& service, QWidget* parent = nullptr);

    State state() const;
    std::optional<QString> signedInEmail() const { return m_signedInEmail; }
    // The sheet on show, if any.
    SignInSheet* signInSheet() const { return m_sheet; }

    void refreshSignInState();
    void signOut();
    void showSignInSheet();

Q_SIGNALS:
    // A refresh has been applied (for observers such as tests).
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    SupabaseService& m_service;
    std::optional<QString> m_signedInEmail;
    bool m_isLoading = true;
    QPointer<SignInSheet> m_sheet;

    QStackedWidget* m_states = nullptr;
    QLabel* m_emailLabel = nullptr;
};
