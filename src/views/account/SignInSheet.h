#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class SupabaseService;

// The round close button over the sheet's top trailing corner: a filled circle with a cross,
// in the accent colour while the pointer is over it and a 60 % grey otherwise.
class SheetCloseButton final : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SheetCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool isHovering() const { return m_hovering; }
    QColor currentColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovering = false;
};

// The sign-in sheet: an e-mailed one-time code, then the signed-in address with a way to sign
// out. Window-modal over its parent; talks only to the backend service, never to the
// application model. Each presentation is a new sheet with empty fields.
class SignInSheet final : public QDialog
{
    Q_OBJECT

public:
    enum class SignInStep { Email, Code, SignedIn };

    static QColor brandCyan();

    // The program's sheet talks to SupabaseService::shared().
    explicit SignInSheet(QWidget* parent = nullptr);
    SignInSheet(SupabaseService& service, QWidget* parent = nullptr);

    SignInStep step() const { return m_step; }
    bool isWorking() const { return m_isWorking; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    void sendCode();
    void verifyCode();
    void backToEmail();
    void signOut();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildEmailStep();
    QWidget* buildCodeStep();
    QWidget* buildSignedInStep();
    void refresh();
    // The keyboard goes to the step's field, else to its main button.
    void placeFocus(QPushButton* mainButton);

    SupabaseService& m_service;
    QString m_email;
    QString m_code;
    SignInStep m_step = SignInStep::Email;
    // The step the widgets last showed; none before the first refresh.
    std::optional<SignInStep> m_shownStep;
    bool m_isWorking = false;
    std::optional<QString> m_errorMessage;

    QWidget* m_emailStep = nullptr;
    QLineEdit* m_emailField = nullptr;
    QLabel* m_emailError = nullptr;
    QPushButton* m_sendButton = nullptr;

    QWidget* m_codeStep = nullptr;
    QLabel* m_codePrompt = nullptr;
    QLineEdit* m_codeField = nullptr;
    QLabel* m_codeError = nullptr;
    QPushButton* m_verifyButton = nullptr;
    QPushButton* m_resendButton = nullptr;
    QPushButton* m_backButton = nullptr;

    QWidget* m_signedInStep = nullptr;
    QLabel* m_signedInEmail = nullptr;
    QPushButton* m_signOutButton = nullptr;
    QPushButton* m_doneButton = nullptr;

    SheetCloseButton* m_closeButton = nullptr;
};
