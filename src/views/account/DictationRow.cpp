#include "views/account/DictationRow.h"

#include "views/account/AccountLook.h"
#include "views/account/HomeTab.h"
#include "views/account/RelativeTimestamp.h"
#include "views/common/LineCappedText.h"
#include "views/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using AccountLook::TextStyle;

DictationRow::DictationRow(const InsightRecord& record, Clock clock, QTimeZone timeZone, QWidget* parent)
    : QAbstractButton(parent), m_record(record), m_clock(std::move(clock)), m_timeZone(std::move(timeZone))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(record.text);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 11, 0, 11);
    row->setSpacing(12);

    auto* left = new QVBoxLayout;
    left->setSpacing(5);
    left->addWidget(new LineCappedText(record.text, 2, LineCappedText::Width::fitsText));

    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    const QFont caption = AccountLook::font(TextStyle::Caption);
    const QColor secondary = AccountLook::secondaryColor();
    auto metaLabel = [&](const QString& value) {
        auto* label = new QLabel(value);
        label->setFont(caption);
        AccountLook::setTextColor(label, secondary);
        meta->addWidget(label);
        return label;
    };
    m_time = metaLabel({});
    metaLabel(QStringLiteral("•"));
    m_words = metaLabel(QString::number(record.wordCount) + QStringLiteral(" words"));
    meta->addStretch(1);
    left->addLayout(meta);
    row->addLayout(left, 1);

    auto* badge = new QHBoxLayout;
    badge->setSpacing(5);
    m_copiedText = new QLabel(QStringLiteral("Copied"));
    m_copiedText->setFont(caption);
    AccountLook::setTextColor(m_copiedText, ViewStyle::legibleText(HomeTab::brandCyan()));
    badge->addWidget(m_copiedText, 0, Qt::AlignVCenter);
    m_badgeSymbol = new QLabel;
    badge->addWidget(m_badgeSymbol, 0, Qt::AlignVCenter);
    row->addLayout(badge);
    row->setAlignment(badge, Qt::AlignTop);

    // The row is one button: its labels pass every click through.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &DictationRow::refreshTime);
    m_refresh->start();

    refreshTime();
    setCopied(false);
}

QString DictationRow::timeText() const
{
    return m_time->text();
}

QString DictationRow::wordsText() const
{
    return m_words->text();
}

void DictationRow::setCopied(bool copied)
{
    m_copied = copied;
    m_copiedText->setVisible(copied);
    const int size = AccountLook::font(TextStyle::Caption).pointSizeF() * 1.6;
    m_badgeSymbol->setPixmap(copied ? AccountLook::symbol(QStringLiteral("checkmark.circle.fill"), size, HomeTab::brandCyan())
                                    : AccountLook::symbol(QStringLiteral("doc.on.doc"), size,
                                                          AccountLook::secondaryColor()));
}

void DictationRow::refreshTime()
{
    // An invalid zone stands for the user's zone as it is at each refresh.
    m_time->setText(relativeTimestamp(m_record.timestamp, m_clock(),
                                      m_timeZone.isValid() ? m_timeZone : QTimeZone::systemTimeZone()));
}

QSize DictationRow::sizeHint() const
{
    return layout()->sizeHint();
}

QSize DictationRow::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void DictationRow::paintEvent(QPaintEvent*)
{
    // A plain button: no bezel, only a hint of the pointer over it and the keyboard's focus frame.
    QPainter painter(this);
    if (underMouse() || isDown()) {
        QColor shade = palette().color(QPalette::WindowText);
        shade.setAlphaF(isDown() ? 0.08 : 0.04);
        painter.fillRect(rect(), shade);
    }
    if (hasFocus())
        ViewStyle::drawFocusFrame(painter, *this);
}
