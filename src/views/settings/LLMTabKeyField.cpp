#include "views/settings/LLMTabKeyField.h"

#include "views/common/SymbolIcons.h"
#include "views/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int kRowSpacing = 6;
constexpr int kLabelWidth = 90;
constexpr int kDotSize = 6;
// Typing that stops this long is done for now; storing every keystroke would queue a keychain
// write for each character.
constexpr std::chrono::milliseconds kTypingPause{600};

}  // namespace

KeyStatusDot::KeyStatusDot(QWidget* parent) : QWidget(parent)
{
    setFixedSize(kDotSize, kDotSize);
}

void KeyStatusDot::setLit(bool lit)
{
    if (m_lit == lit)
        return;
    m_lit = lit;
    update();
}

void KeyStatusDot::paintEvent(QPaintEvent*)
{
    if (!m_lit)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewStyle::green());
    painter.drawEllipse(rect());
}

SecureAPIKeyField::SecureAPIKeyField(const QString& label, Binding key, QWidget* parent)
    : QWidget(parent), m_labelText(label), m_key(std::move(key))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kRowSpacing);

    m_label = new QLabel(label, this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFixedWidth(kLabelWidth);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_label->setFont(ViewStyle::font(ViewStyle::TextStyle::caption));
    ViewStyle::setTextColor(*m_label, ViewStyle::secondaryColor());

    m_field = new QLineEdit(this);
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setFont(ViewStyle::monospaced(ViewStyle::TextStyle::caption));
    m_field->setAccessibleName(label + QStringLiteral(" API key"));
    m_label->setBuddy(m_field);
    connect(m_field, &QLineEdit::textEdited, this, &SecureAPIKeyField::keyEdited);
    connect(m_field, &QLineEdit::editingFinished, this, &SecureAPIKeyField::storePendingEdit);
    m_typingPause.setSingleShot(true);
    m_typingPause.setInterval(kTypingPause);
    connect(&m_typingPause, &QTimer::timeout, this, [this] { store(m_field->text()); });

    m_eye = new QToolButton(this);
    m_eye->setAutoRaise(true);
    m_eye->setFocusPolicy(Qt::TabFocus);
    const int iconSize = QFontMetrics(ViewStyle::font(ViewStyle::TextStyle::caption)).height();
    m_eye->setIconSize(QSize(iconSize, iconSize));
    connect(m_eye, &QToolButton::clicked, this, [this] { setShowKey(!m_showKey); });
    setShowKey(false);

    m_dot = new KeyStatusDot(this);

    row->addWidget(m_label);
    row->addWidget(m_field, 1);
    row->addWidget(m_eye);
    row->addWidget(m_dot);
}

void SecureAPIKeyField::refresh()
{
    storePendingEdit();
    const QString key = m_key.get();
    if (m_field->text() != key)
        m_field->setText(key);
    m_dot->setLit(!key.isEmpty());
}

void SecureAPIKeyField::hideEvent(QHideEvent* event)
{
    storePendingEdit();
    QWidget::hideEvent(event);
}

void SecureAPIKeyField::keyEdited(const QString& text)
{
    m_dot->setLit(!text.isEmpty());
    m_typingPause.start();
}

void SecureAPIKeyField::storePendingEdit()
{
    if (!m_typingPause.isActive())
        return;
    m_typingPause.stop();
    store(m_field->text());
}

void SecureAPIKeyField::store(const QString& text)
{
    m_key.set(text);
    // An emptied field drops the stored key; what the row shows then is whatever still resolves
    // for the key name (the key file's key, or nothing).
    const QString resolved = m_key.get();
    if (text.isEmpty() && !resolved.isEmpty())
        m_field->setText(resolved);
    m_dot->setLit(!resolved.isEmpty());
}

void SecureAPIKeyField::setShowKey(bool show)
{
    m_showKey = show;
    m_field->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
    const int size = m_eye->iconSize().height();
    m_eye->setIcon(QIcon(SymbolIcons::pixmap(show ? QStringLiteral("eye.slash") : QStringLiteral("eye"), size,
                                             ViewStyle::secondaryColor(), devicePixelRatioF())));
    m_eye->setToolTip(show ? QStringLiteral("Hide key") : QStringLiteral("Show key"));
    // Seven rows have an eye each: its name says whose key it shows.
    m_eye->setAccessibleName((show ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + m_labelText +
                             QStringLiteral(" API key"));
}
