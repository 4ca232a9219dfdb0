#pragma once

#include "models/InsightRecord.h"
#include "models/InsightStats.h"
#include "services/backend/TranscriptRow.h"

#include <QColor>
#include <QDateTime>
#include <QFuture>
#include <QLocale>
#include <QPromise>
#include <QTimeZone>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class DictationRow;
class InsightsModel;
class Pasteboard;
class QBarCategoryAxis;
class QBarSet;
class QLabel;
class QLineEdit;
class QValueAxis;
class QVBoxLayout;
class SupabaseService;

// The settings window's first tab: the dictation insights at a glance (header, three statistic
// cards, the words of the last seven days, and the recent dictations with search and copy), or
// an empty state when there is nothing yet. It loads each time it comes into view and whenever
// the signed-in user changes while it is shown; leaving the view or a user change cancels the
// load in flight.
class HomeTab final : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kMaxRows = 20;
    static constexpr int kCopiedMs = 1200;

    static QColor brandCyan();

    // The program's tab: the shared backend service, the desktop clipboard, the system clock
    // and the user's time zone.
    explicit HomeTab(AppState& appState, QWidget* parent = nullptr);
    // An invalid `timeZone` is the user's zone at each use.
    HomeTab(AppState& appState, SupabaseService& service, Pasteboard& pasteboard, Clock clock, QTimeZone timeZone,
            QWidget* parent = nullptr);
    ~HomeTab() override;

    InsightsModel& model() const { return *m_model; }
    QString searchText() const { return m_searchText; }
    std::optional<QUuid> copiedID() const { return m_copiedID; }
    QList<InsightRecord> visibleRecords() const;
    QList<DictationRow*> rows() const { return m_rows; }
    void copy(const InsightRecord& record);

    // The records whose text contains `search`, both lower-cased by `locale`, the newest 20;
    // an empty search keeps every record.
    static QList<InsightRecord> matchingRecords(const QList<InsightRecord>& records, const QString& search,
                                                const QLocale& locale = QLocale());
    // "Total words", "Avg WPM" and "Day streak" as the cards show them.
    static QStringList cardValues(const InsightStats& stats, const QLocale& locale = QLocale());
    // The narrow weekday symbol of each day, in `timeZone`.
    static QStringList weekdayLabels(const QList<InsightDay>& days, const QTimeZone& timeZone,
                                     const QLocale& locale = QLocale());

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildStatCard(const QString& title, const QString& symbol, QLabel*& value);
    QWidget* buildChartCard();
    QWidget* buildRecentCard();
    QWidget* buildEmptyState();

    std::optional<QUuid> userKey() const;
    void startLoad();
    void cancelLoad();
    QFuture<QList<TranscriptRow>> fetch(int limit);
    QTimeZone timeZone() const;

    void renderHeader();
    void renderContent();
    void renderStats();
    void renderList();
    void renderBadges();

    AppState& m_appState;
    SupabaseService& m_service;
    Pasteboard& m_pasteboard;
    const Clock m_clock;
    const QTimeZone m_timeZone;
    InsightsModel* m_model = nullptr;

    QString m_searchText;
    std::optional<QUuid> m_copiedID;
    std::optional<QUuid> m_userKey;
    std::shared_ptr<QPromise<QList<TranscriptRow>>> m_inFlight;

    QWidget* m_spinner = nullptr;
    QWidget* m_offline = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_totalWords = nullptr;
    QLabel* m_averageWPM = nullptr;
    QLabel* m_dayStreak = nullptr;
    QBarSet* m_bars = nullptr;
    QBarCategoryAxis* m_days = nullptr;
    QValueAxis* m_words = nullptr;
    QLineEdit* m_search = nullptr;
    QLabel* m_noMatches = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QList<DictationRow*> m_rows;
};
