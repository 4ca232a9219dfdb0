#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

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

std::optional<QString> QtPasteboard::string()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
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
    return m_offered && QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard) == m_offered.data();
}

Pasteboard& Pasteboard::general()
{
    static QtPasteboard pasteboard;
    return pasteboard;
}
