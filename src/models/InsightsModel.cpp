#include "models/InsightsModel.h"

#include "log/LogFile.h"
#include "models/AppState.h"
#include "models/InsightsCalculator.h"
#include "services/backend/SupabaseService.h"

#include <QPointer>

#include <algorithm>

InsightsModel::InsightsModel(QObject* parent)
    : InsightsModel([](int limit) { return SupabaseService::shared().fetchMyTranscripts(limit); },
                    &QDateTime::currentDateTimeUtc, QTimeZone(), parent)
{
}

InsightsModel::InsightsModel(Fetch fetch, Clock clock, QTimeZone timeZone, QObject* parent)
    : QObject(parent), m_fetch(std::move(fetch)), m_clock(std::move(clock)), m_timeZone(std::move(timeZone))
{
    m_stats = InsightsCalculator::calculate({}, m_clock(), m_timeZone.isValid() ? m_timeZone : QTimeZone::systemTimeZone());
}

InsightRecord InsightsModel::cloudRecord(const TranscriptRow& row)
{
    InsightRecord record;
    record.id = row.id;
    record.text = row.cleaned_text.value_or(row.raw_text);
    record.timestamp = row.created_at;
    record.wordCount = row.word_count ? *row.word_count : InsightsCalculator::wordCount(record.text);
    record.durationSeconds = row.duration_seconds;
    return record;
}

InsightRecord InsightsModel::localRecord(const TranscriptionEntry& entry)
{
    return InsightRecord{entry.id, entry.cleanedText, entry.timestamp, InsightsCalculator::wordCount(entry.cleanedText),
                         std::nullopt};
}

QFuture<void> InsightsModel::load(const AppState& appState)
{
    // The history is read again if the fetch fails; the model may be gone by then.
    QPointer<const AppState> state(&appState);
    return load(appState.currentUser().has_value(),
                [state] { return state ? state->transcriptionHistory() : QList<TranscriptionEntry>(); });
}

QFuture<void> InsightsModel::load(bool signedIn, History history)
{
    setIsLoading(true);
    if (!signedIn) {
        setIsShowingLocalFallback(false);
        applyLocal(history);
        setIsLoading(false);
        return QtFuture::makeReadyFuture();
    }
    const auto fallBack = [this, history] {
        logToFile(QStringLiteral("Insights: cloud unavailable — showing this device"));
        setIsShowingLocalFallback(true);
        applyLocal(history);
        setIsLoading(false);
    };
    // The continuation takes the fetch's future, so it also sees a failed fetch: in Qt 6.4 a
    // cancellation passing through onFailed() never reaches a later onCanceled(), and a
    // cancelled fetch would leave the load running for ever.
    return m_fetch(kCloudLimit)
        .then(this,
              [this, fallBack](QFuture<QList<TranscriptRow>> fetched) {
                  std::optional<QList<TranscriptRow>> rows;
                  try {
                      if (!fetched.isCanceled() && fetched.resultCount() > 0)
                          rows = fetched.result();
                  } catch (...) {
                  }
                  if (!rows)
                      return fallBack();
                  QList<InsightRecord> records;
                  records.reserve(rows->size());
                  for (const TranscriptRow& row : *rows)
                      records.append(cloudRecord(row));
                  apply(std::move(records));
                  setIsShowingLocalFallback(false);
                  setIsLoading(false);
              })
        .onCanceled(this, fallBack);
}

void InsightsModel::applyLocal(const History& history)
{
    QList<InsightRecord> records;
    const QList<TranscriptionEntry> entries = history ? history() : QList<TranscriptionEntry>();
    records.reserve(entries.size());
    for (const TranscriptionEntry& entry : entries)
        records.append(localRecord(entry));
    apply(std::move(records));
}

void InsightsModel::apply(QList<InsightRecord> records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const InsightRecord& a, const InsightRecord& b) { return a.timestamp > b.timestamp; });
    const InsightStats stats = InsightsCalculator::calculate(
        records, m_clock(), m_timeZone.isValid() ? m_timeZone : QTimeZone::systemTimeZone());
    if (records != m_records) {
        m_records = std::move(records);
        Q_EMIT recordsChanged();
    }
    if (stats != m_stats) {
        m_stats = stats;
        Q_EMIT statsChanged();
    }
}

void InsightsModel::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void InsightsModel::setIsShowingLocalFallback(bool fallback)
{
    if (m_isShowingLocalFallback == fallback)
        return;
    m_isShowingLocalFallback = fallback;
    Q_EMIT isShowingLocalFallbackChanged();
}
