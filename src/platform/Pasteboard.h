#pragma once

#include <QString>

#include <optional>

// The desktop's general clipboard, plain text only. Main thread only. The program must keep its
// event loop running while it owns the clipboard, because other applications fetch the text
// from it on demand.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // The clipboard's plain text, or none when it holds no text (empty, or only other kinds).
    virtual std::optional<QString> string() = 0;
    virtual void clearContents() = 0;
    virtual void setString(const QString& text) = 0;

    static Pasteboard& general();
};
