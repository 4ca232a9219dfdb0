#pragma once

#include "models/InsightRecord.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QTimeZone>

#include <functional>

class QLabel;
class QTimer;

// One row of the Home tab's recent dictations: the text (two lines at most), how long ago and
// how many words, and the copy badge. The whole row is one button; the time text is recomputed
// every 30 seconds from the clock it is given.
class DictationRow final : public QAbstractButton
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;
    static constexpr int kRefreshMs = 30'000;

    DictationRow(const InsightRecord& record, Clock clock, QTimeZone timeZone, QWidget* parent = nullptr);

    const InsightRecord& record() const { return m_record; }
    QString timeText() const;
    QString wordsText() const;
    bool isShowingCopied() const { return m_copied; }
    void setCopied(bool copied);
    void refreshTime();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const InsightRecord m_record;
    const Clock m_clock;
    const QTimeZone m_timeZone;
    bool m_copied = false;

    QLabel* m_time = nullptr;
    QLabel* m_words = nullptr;
    QLabel* m_copiedText = nullptr;
    QLabel* m_badgeSymbol = nullptr;
    QTimer* m_refresh = nullptr;
};
