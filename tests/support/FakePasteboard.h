#pragma once

#include "platform/Pasteboard.h"

#include <QCoreApplication>

#include <utility>

// A clipboard in memory. `text` is its plain text, none when it holds no plain text (empty or,
// say, only an image); `otherFormats` is the rest of what it holds. Setting `unsaved` plays an
// owner that does not answer: saveContents() reads nothing and says so. A test playing another
// application takes the text with fetch(), as a paste there would.
class FakePasteboard final : public Pasteboard
{
public:
    QFuture<ClipboardContents> saveContents() override
    {
        if (!unsaved.isEmpty())
            return QtFuture::makeReadyFuture(ClipboardContents{{}, unsaved});
        ClipboardContents contents{otherFormats, {}};
        if (text)
            contents.formats.emplace_back(QStringLiteral("text/plain"), text->toUtf8());
        return QtFuture::makeReadyFuture(std::move(contents));
    }
    void restoreContents(const ClipboardContents& contents) override
    {
        replace(std::nullopt);
        for (const auto& [format, bytes] : contents.formats) {
            if (format == QLatin1String("text/plain"))
                text = QString::fromUtf8(bytes);
            else
                otherFormats.emplace_back(format, bytes);
        }
    }
    void clearContents() override { replace(std::nullopt); }
    void setString(const QString& value) override { replace(value); }
    void offerString(const QString& value, std::function<void()> fetched) override
    {
        replace(value);
        offered = true;
        onFetched = std::move(fetched);
    }
    bool holdsOfferedString() override { return offered; }

    std::optional<QString> fetch()
    {
        if (onFetched)
            QMetaObject::invokeMethod(QCoreApplication::instance(), std::exchange(onFetched, {}), Qt::QueuedConnection);
        return text;
    }

    std::optional<QString> text;
    std::vector<std::pair<QString, QByteArray>> otherFormats;
    QString unsaved;
    bool offered = false;  // what offerString() put there is still there

private:
    void replace(std::optional<QString> value)
    {
        text = std::move(value);
        otherFormats.clear();
        offered = false;
        onFetched = {};
    }

    std::function<void()> onFetched;
};
