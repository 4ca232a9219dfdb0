#pragma once

#include "models/TranscriptionEntry.h"
#include "platform/Pasteboard.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class AppState;
class HistoryTabRow;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The settings window's "History" tab: the local history, newest first, filtered by a search
// text, with the entry count and "Clear All". The list follows the model's history as it changes,
// also while the tab is open. The search text lives as long as the tab. Main thread only.
class HistoryTab final : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryTab(AppState& appState, Pasteboard& pasteboard = Pasteboard::general(),
                        QWidget* parent = nullptr);

    // The entries whose output, or failing that whose recognised text, contains the search text,
    // both lower-cased (full Unicode lower-casing, nothing else folded, blanks count); all of
    // them when the search text is empty. Order is kept.
    static QList<TranscriptionEntry> filteredHistory(const QList<TranscriptionEntry>& history,
                                                     const QString& searchText);

    QList<HistoryTabRow*> rows() const { return m_rows; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void updateElapsed();

    AppState& m_appState;
    Pasteboard& m_pasteboard;
    QLineEdit* m_search = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_clearAll = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QList<HistoryTabRow*> m_rows;
    // A change that came while a row's context menu was open; the list follows it once the menu
    // closes.
    bool m_rebuildPending = false;
    // Keeps the elapsed times current while the tab is on screen.
    QTimer m_clock;
};
