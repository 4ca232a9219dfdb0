#pragma once

#include "models/InsightRecord.h"
#include "models/InsightStats.h"
#include "models/TranscriptionEntry.h"
#include "services/backend/TranscriptRow.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QTimeZone>

#include <functional>

class AppState;

// The Home tab's model: the user's dictations as insight records, from the backend's
// transcripts when a user is signed in, else (or when the backend cannot be read) from this
// device's history, and the statistics over them. Lives on the main thread; every field
// notifies only when it gets a different value.
class InsightsModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isShowingLocalFallback READ isShowingLocalFallback NOTIFY isShowingLocalFallbackChanged)

public:
    using Fetch = std::function<QFuture<QList<TranscriptRow>>(int limit)>;
    using Clock = std::function<QDateTime()>;
    using History = std::function<QList<TranscriptionEntry>()>;
    static constexpr int kCloudLimit = 1000;

    // Reads the shared backend service, the current time and the system time zone.
    explicit InsightsModel(QObject* parent = nullptr);
    // Tests pass their own source of rows, clock and time zone.
    InsightsModel(Fetch fetch, Clock clock, QTimeZone timeZone, QObject* parent = nullptr);

    const QList<InsightRecord>& records() const { return m_records; }
    const InsightStats& stats() const { return m_stats; }
    bool isLoading() const { return m_isLoading; }
    bool isShowingLocalFallback() const { return m_isShowingLocalFallback; }

    // Reads `appState`'s signed-in user (only whether there is one) and its local history.
    QFuture<void> load(const AppState& appState);
    // Loads from the backend when `signedIn`, else from `history` (also when the backend read
    // fails; `history` is read at that moment). Never fails; the future finishes once the load
    // has been applied.
    QFuture<void> load(bool signedIn, History history);

    static InsightRecord cloudRecord(const TranscriptRow& row);
    static InsightRecord localRecord(const TranscriptionEntry& entry);

Q_SIGNALS:
    void recordsChanged();
    void statsChanged();
    void isLoadingChanged();
    void isShowingLocalFallbackChanged();

private:
    void applyLocal(const History& history);
    void apply(QList<InsightRecord> records);
    void setIsLoading(bool loading);
    void setIsShowingLocalFallback(bool fallback);

    const Fetch m_fetch;
    const Clock m_clock;
    const QTimeZone m_timeZone;  // invalid: the system's zone at each computation
    QList<InsightRecord> m_records;
    InsightStats m_stats;
    bool m_isLoading = false;
    bool m_isShowingLocalFallback = false;
};
