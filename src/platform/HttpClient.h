#pragma once

#include "platform/HttpError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QJsonDocument;

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    // Sent as is for any method but GET and HEAD; a JSON or multipart body is just bytes plus its
    // Content-Type header (setJsonBody does both for JSON).
    QByteArray body;
    // Limit for the whole exchange, connection included; zero means none (then only the stall
    // limit below bounds it). Striking either limit throws HttpError with Kind::TimedOut.
    std::chrono::milliseconds timeout{30000};
    // Abort as a stall when less than stallMinimumBytesPerSecond arrive on average for this long
    // (whole seconds): a transfer that drips is as stuck as one that stops. Zero means no stall
    // limit. Striking it throws Kind::TimedOut saying that the transfer stalled.
    std::chrono::milliseconds stallTimeout{0};
    qint64 stallMinimumBytesPerSecond = 1024;
    // Redirects are followed for GET and HEAD only, at most ten hops; each hop must pass the
    // scheme rule, and the caller's headers are dropped once a hop leaves the original origin
    // (so a key never reaches another host). Other methods get the 3xx answer back.
    bool followRedirects = true;
    // Set to true from any thread to abort the request (within a second); it then throws
    // Kind::Cancelled. HttpClient::cancelAll() aborts every request at once.
    std::shared_ptr<std::atomic_bool> cancel;
    // The most bytes the answer's body may hold. A Content-Length above it is refused when the
    // headers arrive, and a body that grows past it ends the transfer at once; both throw
    // Kind::TooLarge, so no answer is held in memory beyond what its caller can use. Each caller
    // sets what its answers can hold; the default only keeps one that forgets bounded.
    static constexpr qint64 kDefaultMaxBodyBytes = 1024 * 1024;
    qint64 maxBodyBytes = kDefaultMaxBodyBytes;

    void setHeader(const QByteArray& name, const QByteArray& value);
    void setJsonBody(const QJsonDocument& document);
};

struct HttpResponse
{
    int statusCode = 0;
    HttpHeaders headers;  // of the final answer, in the order received
    QByteArray body;
    QUrl url;  // the final address, after redirects

    // The first header of that name (case-insensitive), or an empty array.
    QByteArray header(const QByteArray& name) const;
};

struct HttpDownloadOptions
{
    // Fraction done in [0, 1], counting a resumed file's earlier bytes; called on the
    // downloading thread, only when the size is known, whenever the fraction grows. An exception
    // it throws aborts the download and comes out of download() (what arrived stays on disk).
    std::function<void(double)> onProgress;
    // Continue a partial file: its size goes out as "Range: bytes=N-"; an answer 206 appends,
    // an answer 200 (the server ignored the range) starts the file again. A 206 whose
    // Content-Range does not start at the file's size (at 0 for a new file) is refused before
    // anything is written, with Kind::WrongRange.
    bool resume = true;
    // The size of the complete file, a resumed file's earlier bytes included. An answer that
    // announces more (its Content-Length, or a 206's Content-Range total) is refused before
    // anything is written, and the transfer ends before a byte past it is written: both throw
    // Kind::TooLarge, leaving the file no longer than this. Without it the request's
    // maxBodyBytes bounds the file.
    std::optional<qint64> expectedSize;
};

// Blocking HTTP(S) over libcurl. Call it off the main thread (QtConcurrent::run); calls on
// different threads are independent. Every answer with a status comes back as an HttpResponse,
// whatever the status; only a missing answer throws HttpError. Addresses other than https are
// refused before anything is sent, except plain http to a loopback host (127.0.0.0/8, ::1,
// localhost), which the test servers use; so keys and tokens never travel over plain http.
//
//   HttpRequest request;
//   request.method = "POST";
//   request.url = endpointUrl(...);
//   request.setHeader("Authorization", "Bearer " + key);
//   request.setJsonBody(QJsonDocument(body));
//   request.timeout = std::chrono::seconds(5);
//   const HttpResponse response = HttpClient::send(request);   // throws HttpError
//
//   HttpRequest get;  get.url = modelUrl;  get.timeout = {};  get.stallTimeout = 30s;
//   HttpClient::download(get, partialPath, {.onProgress = report});
class HttpClient
{
public:
    HttpClient() = delete;

    static HttpResponse send(const HttpRequest& request);

    // Streams a 2xx answer's body into filePath (created, appended to or replaced as described
    // in HttpDownloadOptions); the returned body is then empty. The file is opened only as a
    // regular file, never through a symbolic link, and a new one is its user's alone (0600);
    // anything else in its place is a Kind::File error. Any other answer leaves the file
    // untouched and comes back with the head of its body (reading stops after 64 KiB). Download
    // to a partial name and rename it when complete: an aborted download leaves what arrived,
    // ready to resume.
    static HttpResponse download(const HttpRequest& request, const QString& filePath,
                                 const HttpDownloadOptions& options = {});

    // https with a host, or http to a loopback host.
    static bool isAllowedUrl(const QUrl& url);

    // Ends every request in flight at once and refuses every later one, each with
    // Kind::Cancelled: for the program's end, when no answer is awaited any more.
    static void cancelAll();
};
