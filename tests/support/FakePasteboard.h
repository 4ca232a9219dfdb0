#pragma once

#include "platform/Pasteboard.h"

// A clipboard in memory. `text` is none when it holds no plain text (empty or, say, an image).
class FakePasteboard final : public Pasteboard
{
public:
    std::optional<QString> string() override { return text; }
    void clearContents() override { text.reset(); }
    void setString(const QString& value) override { text = value; }

    std::optional<QString> text;
};
