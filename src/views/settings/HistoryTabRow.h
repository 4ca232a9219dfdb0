#pragma once

#include "models/TranscriptionEntry.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class Pasteboard;
class QLabel;
class QMenu;

// One entry of the history list: the output, the recognised text when it differs, and how long
// ago it was made. Its context menu copies either text to the clipboard; Tab reaches the row, and
// the Menu key or Shift+F10 opens the menu on its first item.
class HistoryTabRow final : public QWidget
{
    Q_OBJECT

public:
    HistoryTabRow(const TranscriptionEntry& entry, Pasteboard& pasteboard, QWidget* parent = nullptr);
    ~HistoryTabRow() override;

    const TranscriptionEntry& entry() const { return m_entry; }
    QString elapsedText() const;
    // Brings the elapsed time up to `now`.
    void updateElapsed(const QDateTime& now);
    bool isMenuOpen() const { return m_menuOpen; }

Q_SIGNALS:
    // The context menu closed: from here on the row may be replaced.
    void menuClosed();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void copy(const QString& text);

    const TranscriptionEntry m_entry;
    Pasteboard& m_pasteboard;
    QLabel* m_elapsed = nullptr;
    QPointer<QMenu> m_menu;
    bool m_menuOpen = false;
};

// The time since `then`, as a person says it: "now", "1 second ago", "5 minutes ago",
// "3 hours ago", "2 days ago", "4 months ago", "1 year ago". A time in the future reads "now".
QString elapsedSince(const QDateTime& then, const QDateTime& now);
