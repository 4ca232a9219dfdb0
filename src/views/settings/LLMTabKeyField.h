#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

// The small round light beside an API key: green while a key is set; while none is, it draws
// nothing but keeps its place.
class KeyStatusDot final : public QWidget
{
    Q_OBJECT

public:
    explicit KeyStatusDot(QWidget* parent = nullptr);

    bool isLit() const { return m_lit; }
    void setLit(bool lit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_lit = false;
};

// One row of the API-key box: the provider's name, the key field (masked unless the eye button
// shows it), the eye button and the status dot. The key is read and written through `key` only;
// the row keeps no copy of it beyond the field's text. An edit is stored once typing pauses, or
// as soon as the field loses focus or the row is hidden (the window closes, the tab changes).
class SecureAPIKeyField final : public QWidget
{
    Q_OBJECT

public:
    struct Binding
    {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };

    SecureAPIKeyField(const QString& label, Binding key, QWidget* parent = nullptr);

    QString label() const { return m_labelText; }
    QLineEdit* field() const { return m_field; }
    QToolButton* eyeButton() const { return m_eye; }
    KeyStatusDot* statusDot() const { return m_dot; }
    bool isKeyShown() const { return m_showKey; }

    // Reads the key anew into the field and the dot, once an edit still waiting is stored.
    void refresh();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void keyEdited(const QString& text);
    void storePendingEdit();
    void store(const QString& text);
    void setShowKey(bool show);

    const QString m_labelText;
    const Binding m_key;
    bool m_showKey = false;
    QLabel* m_label = nullptr;
    QLineEdit* m_field = nullptr;
    QToolButton* m_eye = nullptr;
    KeyStatusDot* m_dot = nullptr;
    QTimer m_typingPause;
};
