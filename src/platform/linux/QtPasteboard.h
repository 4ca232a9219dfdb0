#pragma once

#include "platform/Pasteboard.h"

// The X11 CLIPBOARD selection through Qt's clipboard.
class QtPasteboard final : public Pasteboard
{
public:
    std::optional<QString> string() override;
    void clearContents() override;
    void setString(const QString& text) override;
};
