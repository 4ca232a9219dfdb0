#include "views/account/HomeTab.h"

#include "models/AppState.h"
#include "models/InsightsModel.h"
#include "platform/Pasteboard.h"
#include "services/backend/SupabaseService.h"
#include "views/account/AccountLook.h"
#include "views/account/DictationRow.h"
#include "views/common/ScrollingColumn.h"
#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

using AccountLook::TextStyle;

namespace {

QLabel* label(const QString& text, TextStyle style, QFont::Weight weight = QFont::Normal)
{
    auto* result = new QLabel(text);
    result->setFont(AccountLook::font(style, weight));
    return result;
}

QLabel* secondary(QLabel* label)
{
    AccountLook::setTextColor(label, AccountLook::secondaryColor());
    return label;
}

QLabel* symbolLabel(const QString& name, int size, const QColor& color)
{
    auto* result = new QLabel;
    result->setPixmap(AccountLook::symbol(name, size, color));
    return result;
}

// A card's column inside its inner margin.
QVBoxLayout* cardColumn(QWidget* card, int spacing)
{
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    return column;
}

// The step of the words axis: 1, 2 or 5 times a power of ten, for at most three intervals,
// so the labels of a 150-point chart never collide.
qint64 niceStep(qint64 maximum)
{
    const double raw = std::max(1.0, double(maximum) / 3.0);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * magnitude)
            return qint64(factor * magnitude);
    return qint64(10 * magnitude);
}

}  // namespace

QColor HomeTab::brandCyan()
{
    return QColor(24, 209, 224);
}

HomeTab::HomeTab(AppState& appState, QWidget* parent)
    : HomeTab(appState, SupabaseService::shared(), Pasteboard::general(), &QDateTime::currentDateTimeUtc, QTimeZone(),
              parent)
{
}

HomeTab::HomeTab(AppState& appState, SupabaseService& service, Pasteboard& pasteboard, Clock clock,
                 QTimeZone timeZone, QWidget* parent)
    : QWidget(parent),
      m_appState(appState),
      m_service(service),
      m_pasteboard(pasteboard),
      m_clock(std::move(clock)),
      m_timeZone(std::move(timeZone))
{
    m_model = new InsightsModel([this](int limit) { return fetch(limit); }, m_clock, m_timeZone, this);

    QVBoxLayout* column = addScrollingColumn(*this, 18, QMargins(22, 22, 22, 22));
    column->addWidget(buildHeader());

    m_content = new QWidget;
    auto* blocks = new QVBoxLayout(m_content);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(18);
    auto* stats = new QHBoxLayout;
    stats->setSpacing(12);
    stats->addWidget(buildStatCard(QStringLiteral("Total words"), QStringLiteral("text.word.spacing"), m_totalWords), 1);
    stats->addWidget(buildStatCard(QStringLiteral("Avg WPM"), QStringLiteral("speedometer"), m_averageWPM), 1);
    stats->addWidget(buildStatCard(QStringLiteral("Day streak"), QStringLiteral("calendar"), m_dayStreak), 1);
    blocks->addLayout(stats);
    blocks->addWidget(buildChartCard());
    blocks->addWidget(buildRecentCard());
    column->addWidget(m_content);

    column->addWidget(m_empty = buildEmptyState());
    column->addStretch(1);

    connect(m_model, &InsightsModel::isLoadingChanged, this, [this] {
        renderHeader();
        renderContent();
    });
    connect(m_model, &InsightsModel::isShowingLocalFallbackChanged, this, &HomeTab::renderHeader);
    connect(m_model, &InsightsModel::statsChanged, this, &HomeTab::renderStats);
    connect(m_model, &InsightsModel::recordsChanged, this, [this] {
        renderContent();
        renderList();
    });
    connect(&m_appState, &AppState::currentUserChanged, this, [this] {
        const std::optional<QUuid> key = userKey();
        if (key == m_userKey)
            return;
        m_userKey = key;
        if (isVisible()) {
            cancelLoad();
            startLoad();
        }
    });

    renderHeader();
    renderContent();
    renderStats();
    renderList();
}

HomeTab::~HomeTab()
{
    cancelLoad();
}

QWidget* HomeTab::buildHeader()
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel* title = label(QStringLiteral("Your voice, at a glance"), TextStyle::Title2, QFont::Bold);
    titles->addWidget(title);
    titles->addWidget(secondary(label(QStringLiteral("Every dictation adds to your momentum."), TextStyle::Body)));
    row->addLayout(titles);
    row->addStretch(1);

    // Right-hand items sit on the title's first baseline.
    const int baseline = QFontMetrics(title->font()).ascent();
    const QFont caption = AccountLook::font(TextStyle::Caption);
    const int captionAscent = QFontMetrics(caption).ascent();

    m_spinner = new Spinner(14);
    m_spinner->setObjectName(QStringLiteral("loadingSpinner"));
    auto* spinnerBox = new QVBoxLayout;
    spinnerBox->setContentsMargins(0, std::max(0, baseline - 12), 0, 0);
    spinnerBox->addWidget(m_spinner);
    spinnerBox->addStretch(1);
    row->addLayout(spinnerBox);

    m_offline = new QWidget;
    m_offline->setObjectName(QStringLiteral("offlineLabel"));
    auto* offline = new QHBoxLayout(m_offline);
    offline->setContentsMargins(0, std::max(0, baseline - captionAscent), 0, 0);
    offline->setSpacing(4);
    offline->addWidget(symbolLabel(QStringLiteral("wifi.slash"), QFontMetrics(caption).height(),
                                   AccountLook::secondaryColor()),
                       0, Qt::AlignTop);
    QLabel* offlineText = secondary(label(QStringLiteral("Offline — showing this device"), TextStyle::Caption));
    offlineText->setObjectName(QStringLiteral("offlineText"));
    offline->addWidget(offlineText, 0, Qt::AlignTop);
    row->addWidget(m_offline, 0, Qt::AlignTop);
    return header;
}

QWidget* HomeTab::buildStatCard(const QString& title, const QString& symbol, QLabel*& value)
{
    auto* card = new CardFrame(12);
    card->setBorderColor([] {
        QColor border = brandCyan();
        border.setAlphaF(0.18);
        return border;
    }());
    QVBoxLayout* column = cardColumn(card, 10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    const QFont caption = AccountLook::font(TextStyle::Caption, QFont::Medium);
    titleRow->addWidget(symbolLabel(symbol, QFontMetrics(caption).height(), AccountLook::secondaryColor()));
    QLabel* titleLabel = secondary(label(title, TextStyle::Caption, QFont::Medium));
    titleRow->addWidget(titleLabel);
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    value = new QLabel;
    value->setObjectName(title);
    QFont big = QApplication::font();
    big.setPointSizeF(AccountLook::font(TextStyle::Body).pointSizeF() * 30 / 13);
    big.setBold(true);
    value->setFont(big);
    AccountLook::setTextColor(value, ViewStyle::legibleText(brandCyan()));
    column->addWidget(value);
    return card;
}

QWidget* HomeTab::buildChartCard()
{
    auto* card = new CardFrame(12);
    QVBoxLayout* column = cardColumn(card, 12);
    column->addWidget(label(QStringLiteral("This week"), TextStyle::Headline));

    m_bars = new QBarSet(QStringLiteral("Words"));
    // The accent as a gradient down each bar.
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, brandCyan().lighter(125));
    gradient.setColorAt(1, brandCyan());
    m_bars->setBrush(gradient);
    m_bars->setPen(Qt::NoPen);
    auto* series = new QBarSeries;
    series->setName(QStringLiteral("Day"));
    series->setBarWidth(0.6);
    series->append(m_bars);

    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);

    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondaryText = AccountLook::secondaryColor();
    QColor grid = text;
    grid.setAlphaF(0.12);
    const QFont caption = AccountLook::font(TextStyle::Caption);

    m_days = new QBarCategoryAxis;
    m_days->setGridLineVisible(false);
    m_days->setLineVisible(false);
    m_days->setLabelsFont(caption);
    m_days->setLabelsColor(secondaryText);
    chart->addAxis(m_days, Qt::AlignBottom);
    series->attachAxis(m_days);

    m_words = new QValueAxis;
    // Whole numbers grouped as on the cards: Qt localises only the "%.<precision><type>" form
    // (with "%i" its localised labels come out empty).
    chart->setLocale(QLocale());
    chart->setLocalizeNumbers(true);
    m_words->setLabelFormat(QStringLiteral("%.0f"));
    m_words->setMinorTickCount(0);
    m_words->setGridLineColor(grid);
    m_words->setLinePenColor(grid);
    m_words->setLabelsFont(caption);
    m_words->setLabelsColor(secondaryText);
    chart->addAxis(m_words, Qt::AlignLeft);
    series->attachAxis(m_words);

    auto* view = new QChartView(chart);
    view->setObjectName(QStringLiteral("weekChart"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(150);
    view->setFrameShape(QFrame::NoFrame);
    // The chart only shows: it is no Tab stop.
    view->setFocusPolicy(Qt::NoFocus);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    column->addWidget(view);
    return card;
}

QWidget* HomeTab::buildRecentCard()
{
    auto* card = new CardFrame(12);
    QVBoxLayout* column = cardColumn(card, 10);
    auto* top = new QHBoxLayout;
    top->addWidget(label(QStringLiteral("Recent dictations"), TextStyle::Headline));
    top->addStretch(1);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("Search dictations…"));
    m_search->setAccessibleName(QStringLiteral("Search dictations"));
    ViewStyle::setPlaceholderColor(*m_search);
    m_search->setFixedWidth(230);
    top->addWidget(m_search);
    column->addLayout(top);

    m_noMatches = secondary(label(QStringLiteral("No matching dictations."), TextStyle::Body));
    m_noMatches->setObjectName(QStringLiteral("noMatches"));
    m_noMatches->setAlignment(Qt::AlignCenter);
    m_noMatches->setMinimumHeight(80);
    column->addWidget(m_noMatches);

    m_list = new QWidget;
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    column->addWidget(m_list);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_searchText = text;
        renderList();
    });
    return card;
}

QWidget* HomeTab::buildEmptyState()
{
    auto* card = new CardFrame(14);
    card->setObjectName(QStringLiteral("emptyState"));
    card->setMinimumHeight(310);
    auto* column = new QVBoxLayout(card);
    column->setSpacing(14);
    column->addStretch(1);
    QLabel* symbol = symbolLabel(QStringLiteral("waveform.circle"), 48, brandCyan());
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(label(QStringLiteral("Your insights start with your first dictation"), TextStyle::Title3, QFont::Bold),
                      0, Qt::AlignHCenter);
    QLabel* hint = secondary(
        label(QStringLiteral("Hold Alt, speak, release — your stats build from your first dictation."),
              TextStyle::Body));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    column->addStretch(1);
    return card;
}

QList<InsightRecord> HomeTab::matchingRecords(const QList<InsightRecord>& records, const QString& search,
                                              const QLocale& locale)
{
    QList<InsightRecord> result;
    // Lower-cased and composed the same way, so canonically equivalent texts match.
    const QString needle = locale.toLower(search).normalized(QString::NormalizationForm_C);
    for (const InsightRecord& record : records) {
        if (result.size() == kMaxRows)
            break;
        if (needle.isEmpty() || locale.toLower(record.text).normalized(QString::NormalizationForm_C).contains(needle))
            result << record;
    }
    return result;
}

QStringList HomeTab::cardValues(const InsightStats& stats, const QLocale& locale)
{
    // std::round takes halves away from zero.
    const QString average = stats.averageWPM ? locale.toString(qint64(std::round(*stats.averageWPM)))
                                             : QStringLiteral("—");
    return {locale.toString(stats.totalWords), average, locale.toString(stats.dayStreak)};
}

QStringList HomeTab::weekdayLabels(const QList<InsightDay>& days, const QTimeZone& timeZone, const QLocale& locale)
{
    // The C locale (LANG unset, C.UTF-8) names weekdays by their numbers; its texts are English.
    const QLocale names = locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
    QStringList labels;
    for (const InsightDay& day : days)
        labels << names.dayName(day.date.toTimeZone(timeZone).date().dayOfWeek(), QLocale::NarrowFormat);
    return labels;
}

QList<InsightRecord> HomeTab::visibleRecords() const
{
    return matchingRecords(m_model->records(), m_searchText);
}

void HomeTab::copy(const InsightRecord& record)
{
    m_pasteboard.clearContents();
    m_pasteboard.setString(record.text);
    m_copiedID = record.id;
    renderBadges();
    // A later copy moves the badge; this reset then leaves it alone.
    QTimer::singleShot(kCopiedMs, this, [this, id = record.id] {
        if (m_copiedID == id) {
            m_copiedID.reset();
            renderBadges();
        }
    });
}

void HomeTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A minimised window coming back is not the tab coming into view.
    if (event->spontaneous())
        return;
    m_userKey = userKey();
    startLoad();
}

void HomeTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        cancelLoad();
}

std::optional<QUuid> HomeTab::userKey() const
{
    const std::optional<BackendUser> user = m_appState.currentUser();
    return user ? std::optional<QUuid>(user->id) : std::nullopt;
}

void HomeTab::startLoad()
{
    m_model->load(m_appState);
}

void HomeTab::cancelLoad()
{
    // The model takes its failure path for a cancelled fetch, at once, as for any other.
    if (const auto promise = std::exchange(m_inFlight, nullptr); promise && !promise->future().isFinished()) {
        promise->future().cancel();
        promise->finish();
    }
}

QFuture<QList<TranscriptRow>> HomeTab::fetch(int limit)
{
    // The backend read itself cannot be stopped; its answer is dropped once cancelled.
    auto promise = std::make_shared<QPromise<QList<TranscriptRow>>>();
    promise->start();
    m_inFlight = promise;
    m_service.fetchMyTranscripts(limit).then(QCoreApplication::instance(),
                                             [promise](QFuture<QList<TranscriptRow>> fetched) {
                                                 if (promise->isCanceled())
                                                     return;
                                                 try {
                                                     promise->addResult(fetched.result());
                                                 } catch (...) {
                                                     promise->setException(std::current_exception());
                                                 }
                                                 promise->finish();
                                             });
    return promise->future();
}

QTimeZone HomeTab::timeZone() const
{
    return m_timeZone.isValid() ? m_timeZone : QTimeZone::systemTimeZone();
}

void HomeTab::renderHeader()
{
    m_spinner->setVisible(m_model->isLoading());
    m_offline->setVisible(!m_model->isLoading() && m_model->isShowingLocalFallback());
}

void HomeTab::renderContent()
{
    const bool hasContent = !m_model->records().isEmpty() || m_model->isLoading();
    m_content->setVisible(hasContent);
    m_empty->setVisible(!hasContent);
}

void HomeTab::renderStats()
{
    const InsightStats& stats = m_model->stats();
    const QStringList values = cardValues(stats);
    m_totalWords->setText(values[0]);
    m_averageWPM->setText(values[1]);
    m_dayStreak->setText(values[2]);

    // Bar categories must differ, while weekday letters repeat (two "T"s, two "S"s): each label
    // carries a different number of invisible zero-width spaces.
    QStringList labels = weekdayLabels(stats.lastSevenDays, timeZone());
    for (int i = 0; i < labels.size(); ++i)
        labels[i] += QString(i, QChar(0x200B));
    m_days->setCategories(labels);
    if (m_bars->count())
        m_bars->remove(0, m_bars->count());
    qint64 most = 0;
    for (const InsightDay& day : stats.lastSevenDays) {
        m_bars->append(double(day.words));
        most = std::max(most, day.words);
    }
    const qint64 step = niceStep(most);
    const qint64 intervals = std::max<qint64>(1, (most + step - 1) / step);
    m_words->setRange(0, double(intervals * step));
    m_words->setTickCount(int(intervals) + 1);
}

void HomeTab::renderList()
{
    m_rows.clear();
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const QList<InsightRecord> records = visibleRecords();
    m_noMatches->setVisible(records.isEmpty());
    m_list->setVisible(!records.isEmpty());
    for (const InsightRecord& record : records) {
        if (!m_rows.isEmpty()) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            QPalette palette = divider->palette();
            QColor line = palette.color(QPalette::WindowText);
            line.setAlphaF(0.12);
            palette.setColor(QPalette::WindowText, line);
            divider->setPalette(palette);
            m_listLayout->addWidget(divider);
        }
        auto* row = new DictationRow(record, m_clock, m_timeZone);
        connect(row, &QAbstractButton::clicked, this, [this, record] { copy(record); });
        m_listLayout->addWidget(row);
        m_rows << row;
    }
    // New children of a shown list appear only once shown themselves.
    for (int i = 0; i < m_listLayout->count(); ++i)
        m_listLayout->itemAt(i)->widget()->show();
    renderBadges();
}

void HomeTab::renderBadges()
{
    for (DictationRow* row : std::as_const(m_rows))
        row->setCopied(m_copiedID == row->record().id);
}
