#include "views/account/DictationRow.h"

#include "views/account/AccountLook.h"
#include "views/account/HomeTab.h"
#include "views/account/RelativeTimestamp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

using AccountLook::TextStyle;

ClampedText::ClampedText(int maxLines, QWidget* parent) : QWidget(parent), m_maxLines(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text)
{
    m_text = text;
    updateGeometry();
    update();
}

QStringList ClampedText::lines(int width) const
{
    QStringList result;
    if (width <= 0)
        return result;
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (result.size() == m_maxLines - 1) {
            // The last allowed line takes the rest of the text, elided.
            const QString rest = m_text.mid(line.textStart()).simplified();
            result << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        result << m_text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return result;
}

int ClampedText::heightForWidth(int width) const
{
    return int(std::max<qsizetype>(1, lines(width).size())) * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const
{
    const int width = std::min(fontMetrics().horizontalAdvance(m_text), 480);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ClampedText::minimumSizeHint() const
{
    return {fontMetrics().averageCharWidth() * 8, fontMetrics().lineSpacing()};
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    int y = 0;
    for (const QString& line : lines(width())) {
        painter.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fontMetrics().lineSpacing();
    }
}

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
    auto* text = new ClampedText(2);
    text->setText(record.text);
    left->addWidget(text);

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
    AccountLook::setTextColor(m_copiedText, HomeTab::brandCyan());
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
    // A plain button: no bezel, only a hint of the pointer over it.
    if (underMouse() || isDown()) {
        QPainter painter(this);
        QColor shade = palette().color(QPalette::WindowText);
        shade.setAlphaF(isDown() ? 0.08 : 0.04);
        painter.fillRect(rect(), shade);
    }
}
