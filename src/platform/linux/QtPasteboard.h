#pragma once

#include "platform/Pasteboard.h"

#include <QMimeData>
#include <QPointer>
#include <QThreadPool>

// The X11 CLIPBOARD selection through Qt's clipboard. Another application's contents are read
// over a connection of their own on a worker thread: Qt's clipboard would wait for a hung owner on
// the main thread, seconds per format.
class QtPasteboard final : public Pasteboard
{
public:
    static constexpr int saveTimeLimitMs = 500;
    static constexpr qsizetype saveSizeLimit = qsizetype(64) * 1024 * 1024;

    QtPasteboard();

    QFuture<ClipboardContents> saveContents() override;
    void restoreContents(const ClipboardContents& contents) override;
    void clearContents() override;
    void setString(const QString& text) override;
    void offerString(const QString& text, std::function<void()> onFetched) override;
    bool holdsOfferedString() override;

private:
    QPointer<QMimeData> m_offered;  // Qt's clipboard owns and deletes it when replaced
    // Not the shared pool, which other services' slow requests may fill.
    QThreadPool m_reader;
};
