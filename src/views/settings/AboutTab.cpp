#include "views/settings/AboutTab.h"

#include "platform/UserDefaults.h"
#include "services/endpoints/ServiceEndpoints.h"
#include "views/common/SymbolIcons.h"
#include "views/common/ViewStyle.h"

#include <QDesktopServices>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 64;
using ViewStyle::TextStyle;

// A centred line, wrapped as centred text when it does not fit.
QLabel* textLine(const QString& text, TextStyle style, QWidget* parent, const QColor& colour = QColor(),
                 bool bold = false)
{
    QLabel* label = ViewStyle::label(text, style, colour, parent);
    label->setAlignment(Qt::AlignHCenter);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// A label with one link that makes one Tab stop and shows the focus at once: Tab or Backtab onto it
// selects the link rather than waiting for a further press, the next press in either direction
// leaves it, and Space opens the link as Return does, the way a button takes both keys.
class KeyboardLinkLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    bool focusNextPrevChild(bool next) override { return QFrame::focusNextPrevChild(next); }

    void focusInEvent(QFocusEvent* event) override
    {
        QLabel::focusInEvent(event);
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
            QLabel::focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && hasSelectedText()) {
            QKeyEvent open(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QLabel::keyPressEvent(&open);
            event->setAccepted(open.isAccepted());
            return;
        }
        QLabel::keyPressEvent(event);
    }
};

}  // namespace

AboutTab::AboutTab(UpdateService& updates, QWidget* parent) : QWidget(parent), m_updates(updates)
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(20);
    column->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setAlignment(Qt::AlignHCenter);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("mic.circle.fill"), kIconSize, ViewStyle::blue(), devicePixelRatioF()));
    column->addWidget(icon);

    column->addWidget(textLine(QStringLiteral("Murmora"), TextStyle::title, this));

    column->addWidget(textLine(QStringLiteral("v") + UpdateService::currentVersion(), TextStyle::caption, this,
                               ViewStyle::tertiaryColor()));

    auto* privacy = new QVBoxLayout;
    privacy->setSpacing(8);
    privacy->setContentsMargins(40, 0, 40, 0);
    privacy->addWidget(
        textLine(QStringLiteral("100% on-device voice transcription powered by Whisper."), TextStyle::callout, this));
    privacy->addWidget(textLine(QStringLiteral("Your voice data never leaves your computer."), TextStyle::callout,
                                this, ViewStyle::secondaryColor()));
    column->addLayout(privacy);

    m_check = new QPushButton(this);
    m_check->setFont(ViewStyle::font(TextStyle::caption));
    connect(m_check, &QPushButton::clicked, this, &AboutTab::checkForUpdates);
    column->addWidget(m_check, 0, Qt::AlignHCenter);

    m_latest = textLine(QStringLiteral("You're on the latest version"), TextStyle::caption, this, ViewStyle::green());
    column->addWidget(m_latest);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* dividerRow = new QVBoxLayout;
    dividerRow->setContentsMargins(60, 0, 60, 0);
    dividerRow->addWidget(divider);
    column->addLayout(dividerRow);

    auto* credit = new QVBoxLayout;
    credit->setSpacing(4);
    credit->addWidget(textLine(QStringLiteral("Built by Korvane"), TextStyle::caption, this, QColor(), true));
    m_link = new KeyboardLinkLabel(this);
    m_link->setFont(ViewStyle::font(TextStyle::caption));
    ViewStyle::setLinkColor(*m_link);
    m_link->setWordWrap(true);
    m_link->setAlignment(Qt::AlignHCenter);
    m_link->setTextFormat(Qt::RichText);
    m_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_link->setOpenExternalLinks(false);
    connect(m_link, &QLabel::linkActivated, this, [] { QDesktopServices::openUrl(makerPage()); });
    credit->addWidget(m_link);
    column->addLayout(credit);

    column->addStretch(1);

    connect(&m_updates, &UpdateService::updateAvailableChanged, this, &AboutTab::showCheckState);
    showCheckState();
    showMakerLink();
}

QUrl AboutTab::makerPage()
{
    return endpointBase(makerPageSetting, makerPageDefault);
}

void AboutTab::showEvent(QShowEvent* event)
{
    showMakerLink();
    QWidget::showEvent(event);
}

void AboutTab::checkForUpdates()
{
    if (m_checkingUpdate)
        return;
    m_checkingUpdate = true;
    showCheckState();
    // The check outlives the tab: closing the settings window neither cancels it nor its alert.
    UpdateService* updates = &m_updates;
    m_updates.checkForUpdates(true).then(updates, [tab = QPointer<AboutTab>(this), updates] {
        if (tab) {
            tab->m_checkingUpdate = false;
            tab->m_checkedOnce = true;
            tab->showCheckState();
        }
        if (updates->updateAvailable())
            updates->showUpdateAlert();
    });
}

void AboutTab::showCheckState()
{
    m_check->setText(m_checkingUpdate ? QStringLiteral("Checking...") : QStringLiteral("Check for Updates"));
    m_check->setEnabled(!m_checkingUpdate);
    m_latest->setVisible(m_checkedOnce && !m_updates.updateAvailable());
}

void AboutTab::showMakerLink()
{
    const QString title = UserDefaults::standard().stringValue(makerTitleSetting).value_or(makerTitleDefault);
    m_link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(makerPage().toString(QUrl::FullyEncoded).toHtmlEscaped(), title.toHtmlEscaped()));
}
