#pragma once

#include "platform/Pasteboard.h"

#include <QMimeData>
#include <QPointer>

// The X11 CLIPBOARD selection through Qt's clipboard.
class QtPasteboard final : public Pasteboard
{
public:
    std::optional<QString> string() override;
    void clearContents() override;
    void setString(const QString& text) override;
    void offerString(const QString& text, std::function<void()> onFetched) override;
    bool holdsOfferedString() override;

private:
    QPointer<QMimeData> m_offered;  // Qt's clipboard owns and deletes it when replaced
};
