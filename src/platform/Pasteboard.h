#pragma once

#include <QString>

#include <functional>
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

    // Replaces the clipboard's contents with the text, like clearContents() and setString(), and
    // calls `onFetched` once, later on the main thread, when another application first takes it.
    virtual void offerString(const QString& text, std::function<void()> onFetched) = 0;
    // Whether the clipboard still holds the text of the last offerString(), untouched since:
    // then an application asking for it late is still served, and putting it there again would
    // only turn such a late request away as older than the new contents.
    virtual bool holdsOfferedString() = 0;

    static Pasteboard& general();
};
