#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One file of a hub repository as its tree listing describes it.
struct HubFileEntry
{
    QString path;
    qint64 size = 0;
    QString sha256;  // lower-case hex of the content; empty for files stored without LFS
};

// The hub's file listing of a repository folder (GET <endpoint>/api/models/<repo>/tree/<revision>):
// a JSON array of objects with "type", "path", "size" and, for large files, "lfs" {"oid": sha256,
// "size"}. Long listings continue on further pages named by a Link header with rel="next".
class HubFileListing
{
public:
    // Adds the files of one page; throws ModelDownloadError when the page is not such an array
    // or the listing grows past 10000 files. Entries that are folders or lack a usable path or
    // size are skipped: a path of at most 1024 characters, a whole size of at most 32 GiB.
    void addPage(const QByteArray& json);

    std::optional<HubFileEntry> find(const QString& path) const;

    const QList<HubFileEntry>& entries() const { return m_entries; }

    // The URL of the next page named by a Link header value, resolved against the page's URL.
    static std::optional<QUrl> nextPage(const QByteArray& linkHeader, const QUrl& pageUrl);

private:
    QList<HubFileEntry> m_entries;
};
