#pragma once

#include "platform/Pasteboard.h"

#include <QCoreApplication>

#include <utility>

// A clipboard in memory. `text` is none when it holds no plain text (empty or, say, an image).
// A test playing another application takes the text with fetch(), as a paste there would.
class FakePasteboard final : public Pasteboard
{
public:
    std::optional<QString> string() override { return text; }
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
    bool offered = false;  // what offerString() put there is still there

private:
    void replace(std::optional<QString> value)
    {
        text = std::move(value);
        offered = false;
        onFetched = {};
    }

    std::function<void()> onFetched;
};
