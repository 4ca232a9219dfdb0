#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

// What the clipboard held, kept to be put back later: every format it offered, by the names Qt's
// mime data uses (the plain text as "text/plain", in UTF-8).
struct ClipboardContents {
    std::vector<std::pair<QString, QByteArray>> formats;  // empty for an empty clipboard
    QString unsaved;  // why the contents could not be read, in a few words; empty when they were
};

// The desktop's general clipboard. Main thread only. The program must keep its event loop running
// while it owns the clipboard, because other applications fetch its contents from it on demand.
class Pasteboard
{
public:
    virtual ~Pasteboard() = default;

    // Every format the clipboard holds, read without holding up the main thread: another
    // application owns what it copied and may be slow or hung. The read gives up after a bounded
    // time and above a bounded size, saying why in `unsaved`.
    virtual QFuture<ClipboardContents> saveContents() = 0;
    // Puts what saveContents() read back on the clipboard (empties it when nothing was there).
    virtual void restoreContents(const ClipboardContents& contents) = 0;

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
