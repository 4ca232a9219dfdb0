#include "platform/linux/QtPasteboard.h"

#include "platform/linux/XcbDisplay.h"
#include "platform/linux/XcbSelectionReader.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPromise>

#include <memory>
#include <utility>

namespace {

// Text that tells when it is first handed out: Qt asks the clipboard's data for its bytes only
// to answer another application's selection request (or a read of the program's own, which the
// program does not make while it offers a text).
class FetchReportingMimeData final : public QMimeData
{
public:
    explicit FetchReportingMimeData(std::function<void()> onFetched)
        : m_onFetched(std::move(onFetched))
    {
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        // Queued: the callback may replace the clipboard, which deletes this object. At quit,
        // when the clipboard manager takes the text over, there may be no event loop left.
        if (QCoreApplication* app = QCoreApplication::instance(); app && m_onFetched)
            QMetaObject::invokeMethod(app, std::exchange(m_onFetched, {}), Qt::QueuedConnection);
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    mutable std::function<void()> m_onFetched;
};

}  // namespace

QtPasteboard::QtPasteboard() { m_reader.setMaxThreadCount(1); }

QFuture<ClipboardContents> QtPasteboard::saveContents()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // What the program holds itself (and any clipboard but X's) Qt hands out without asking
    // anyone; it must not be asked for over X either, since this thread serves that request.
    if (clipboard->ownsClipboard() || !XcbDisplay::connection()) {
        ClipboardContents contents;
        if (const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard)) {
            for (const QString& format : data->formats())
                contents.formats.emplace_back(format, data->data(format));
        }
        return QtFuture::makeReadyFuture(std::move(contents));
    }
    auto promise = std::make_shared<QPromise<ClipboardContents>>();
    QFuture<ClipboardContents> read = promise->future();
    promise->start();
    m_reader.start([promise] {
        promise->addResult(
            XcbSelectionReader::read("CLIPBOARD", std::chrono::milliseconds(saveTimeLimitMs), saveSizeLimit));
        promise->finish();
    });
    return read;
}

void QtPasteboard::restoreContents(const ClipboardContents& contents)
{
    if (contents.formats.empty()) {
        clearContents();
        return;
    }
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : contents.formats)
        data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void QtPasteboard::clearContents()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void QtPasteboard::setString(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void QtPasteboard::offerString(const QString& text, std::function<void()> onFetched)
{
    auto* data = new FetchReportingMimeData(std::move(onFetched));
    data->setText(text);
    m_offered = data;
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

bool QtPasteboard::holdsOfferedString()
{
    // Qt keeps its own data only while the program owns the selection; once another
    // application has taken the clipboard over, the data is deleted.
    // Asked only while the program owns the clipboard, Qt answers without a round trip to another
    // application.
    QClipboard* clipboard = QGuiApplication::clipboard();
    return m_offered && clipboard->ownsClipboard() && clipboard->mimeData(QClipboard::Clipboard) == m_offered.data();
}

Pasteboard& Pasteboard::general()
{
    static QtPasteboard pasteboard;
    return pasteboard;
}
