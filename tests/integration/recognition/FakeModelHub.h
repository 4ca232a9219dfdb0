#pragma once

#include "DrippingBody.h"
#include "LocalHttpServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A model hub on 127.0.0.1 speaking the hub's wire forms for one repository: the tree listing
// (GET /api/models/<repo>/tree/main, paged through Link headers) and file downloads
// (GET /<repo>/resolve/main/<file>, with range requests).
class FakeModelHub
{
public:
    struct File
    {
        QByteArray content;
        qint64 listedSize = 0;
        QString listedSha256;  // empty: listed without LFS data
    };

    explicit FakeModelHub(QString repositoryId = QStringLiteral("ggerganov/whisper.cpp"))
        : m_repositoryId(std::move(repositoryId))
    {
        const std::string repo = m_repositoryId.toStdString();
        m_http.server().Get("/api/models/" + repo + "/tree/main",
                            [this](const httplib::Request& req, httplib::Response& res) { listing(req, res); });
        m_http.server().Get("/" + repo + "/resolve/main/(.+)",
                            [this](const httplib::Request& req, httplib::Response& res) { file(req, res); });
        m_http.start();
    }

    QString baseUrl() const { return m_http.baseUrl(); }
    QString repositoryId() const { return m_repositoryId; }

    // Publishes a file with its true size and SHA-256; change the File afterwards to lie.
    File& publish(const QString& name, const QByteArray& content)
    {
        std::lock_guard lock(m_mutex);
        File& file = m_files[name];
        file.content = content;
        file.listedSize = content.size();
        file.listedSha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        m_order.push_back(name);
        return file;
    }

    // The next download of a file closes the connection after this many body bytes.
    void cutNextDownloadAfter(qint64 bytes)
    {
        std::lock_guard lock(m_mutex);
        m_cutAfter = bytes;
    }

    // The next download of a file sends this many body bytes at once, then one byte every 0.6 s.
    void dripNextDownloadAfter(qint64 bytes)
    {
        std::lock_guard lock(m_mutex);
        m_dripAfter = bytes;
    }

    // The next download with a range request is answered 206 with the file's bytes from `start`
    // and a Content-Range saying so, wherever the request asked to start.
    void answerNextRangeFrom(qint64 start)
    {
        std::lock_guard lock(m_mutex);
        m_rangeFrom = start;
    }

    // Files go out chunked, without a Content-Length, so only the bytes themselves tell their size.
    void sendWithoutLength(bool chunked)
    {
        std::lock_guard lock(m_mutex);
        m_chunked = chunked;
    }
    // File bytes handed to the connection so far.
    qint64 bytesServed() const { return m_bytesServed->load(); }

    // Called (outside the hub's lock) whenever a listing is requested, before it is answered.
    void onListingRequest(std::function<void()> hook) { m_onListing = std::move(hook); }

    // Entries per listing page (the rest follows on pages named by Link headers).
    void setPageSize(int entries) { m_pageSize = entries; }

    // Also lists entries a hub should never send, to show their names are never used as paths.
    void addHostileEntries() { m_hostile = true; }

    int listingRequests() const { std::lock_guard lock(m_mutex); return m_listingRequests; }
    int fileRequests() const { std::lock_guard lock(m_mutex); return int(m_ranges.size()); }
    // The Range header of each file request, in order ("" when none was sent).
    std::vector<std::string> ranges() const { std::lock_guard lock(m_mutex); return m_ranges; }

private:
    void listing(const httplib::Request& req, httplib::Response& res)
    {
        if (m_onListing)
            m_onListing();
        std::lock_guard lock(m_mutex);
        ++m_listingRequests;
        QJsonArray all{QJsonObject{{"type", "directory"}, {"oid", "0"}, {"size", 0}, {"path", "samples"}}};
        if (m_hostile) {
            for (const char* path : {"../../../../escaped.bin", "/escaped.bin", "models/../../escaped.bin"})
                all.append(QJsonObject{{"type", "file"}, {"size", 4}, {"path", path},
                                       {"lfs", QJsonObject{{"oid", QString(64, 'e')}, {"size", 4}}}});
        }
        for (const QString& name : m_order) {
            const File& file = m_files.at(name);
            QJsonObject entry{{"type", "file"}, {"oid", "1234"}, {"size", double(file.listedSize)}, {"path", name}};
            if (!file.listedSha256.isEmpty())
                entry["lfs"] = QJsonObject{{"oid", file.listedSha256}, {"size", double(file.listedSize)}, {"pointerSize", 134}};
            all.append(entry);
        }
        const int page = req.has_param("cursor") ? std::stoi(req.get_param_value("cursor")) : 0;
        const int size = m_pageSize > 0 ? m_pageSize : int(all.size());
        QJsonArray items;
        for (int i = page * size; i < std::min<int>(all.size(), (page + 1) * size); ++i)
            items.append(all[i]);
        if ((page + 1) * size < all.size()) {
            res.set_header("Link", "<" + m_http.baseUrl().toStdString() + req.path + "?recursive=false&cursor="
                                       + std::to_string(page + 1) + ">; rel=\"next\"");
        }
        res.set_content(QJsonDocument(items).toJson().toStdString(), "application/json");
    }

    void file(const httplib::Request& req, httplib::Response& res)
    {
        std::lock_guard lock(m_mutex);
        m_ranges.push_back(req.get_header_value("Range"));
        const auto found = m_files.find(QString::fromStdString(req.matches[1]));
        if (found == m_files.end()) {
            res.status = 404;
            res.set_content("Entry not found", "text/plain");
            return;
        }
        // A hub's storage names its files itself; the client must not take this name.
        res.set_header("Content-Disposition", "attachment; filename=\"../../../escaped.bin\"");
        const std::string content = found->second.content.toStdString();
        if (!req.ranges.empty() && m_rangeFrom >= 0) {
            const size_t from = size_t(std::exchange(m_rangeFrom, -1));
            // httplib would cut the body to the asked range itself and say so; this answer names its own.
            const_cast<httplib::Request&>(req).ranges.clear();
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1)
                                                + "/" + std::to_string(content.size()));
            res.set_content(content.substr(from), "application/octet-stream");
            return;
        }
        const qint64 cutAfter = std::exchange(m_cutAfter, -1);
        if (const qint64 dripAfter = std::exchange(m_dripAfter, -1); dripAfter >= 0) {
            serveDripping(res, content, size_t(dripAfter), std::chrono::milliseconds(600));
            return;
        }
        if (m_chunked) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [content, served = m_bytesServed](size_t offset, httplib::DataSink& sink) {
                                                 const size_t chunk = std::min<size_t>(content.size() - offset, 64 * 1024);
                                                 if (chunk == 0) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 if (!sink.write(content.data() + offset, chunk))
                                                     return false;
                                                 *served += qint64(chunk);
                                                 return true;
                                             });
            return;
        }
        res.set_content_provider(content.size(), "application/octet-stream",
                                 [content, cutAfter, sent = qint64(0), served = m_bytesServed](
                                     size_t offset, size_t length, httplib::DataSink& sink) mutable {
                                     if (cutAfter >= 0 && sent >= cutAfter)
                                         return false;  // drop the connection mid-body
                                     size_t chunk = std::min<size_t>(length, 64 * 1024);
                                     if (cutAfter >= 0)
                                         chunk = std::min<size_t>(chunk, size_t(cutAfter - sent));
                                     if (!sink.write(content.data() + offset, chunk))
                                         return false;
                                     sent += qint64(chunk);
                                     *served += qint64(chunk);
                                     return true;
                                 });
    }

    const QString m_repositoryId;
    mutable std::mutex m_mutex;
    std::map<QString, File> m_files;
    std::vector<QString> m_order;
    std::vector<std::string> m_ranges;
    qint64 m_cutAfter = -1;
    qint64 m_dripAfter = -1;
    qint64 m_rangeFrom = -1;
    int m_pageSize = 0;
    bool m_hostile = false;
    bool m_chunked = false;
    std::shared_ptr<std::atomic<qint64>> m_bytesServed = std::make_shared<std::atomic<qint64>>(0);
    std::function<void()> m_onListing;
    int m_listingRequests = 0;
    LocalHttpServer m_http;  // last: it stops serving before the state above goes away
};
