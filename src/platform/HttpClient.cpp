#include "platform/HttpClient.h"

#include "platform/ByteSizeText.h"
#include "platform/PrivateFiles.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>

#include <curl/curl.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <set>

namespace {

constexpr int kMaxRedirects = 10;
constexpr qsizetype kMaxKeptErrorBody = 64 * 1024;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The requests in flight, each on a multi handle of its own so that cancelAll() can wake it from
// its wait for the server; and whether everything is cancelled for good.
std::mutex g_inFlightMutex;
std::set<CURLM*> g_inFlight;
std::atomic_bool g_allCancelled{false};

bool isCancelled(const std::shared_ptr<std::atomic_bool>& cancel)
{
    return g_allCancelled.load() || (cancel && cancel->load());
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

std::optional<qint64> byteCount(const QByteArray& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? std::optional(value) : std::nullopt;
}

// The first byte of a 206's "Content-Range: bytes 100-999/1000", when it names one.
std::optional<qint64> rangeStart(const QByteArray& contentRange)
{
    const QByteArray range = contentRange.trimmed();
    const qsizetype dash = range.indexOf('-');
    if (!range.startsWith("bytes ") || dash < 0)
        return std::nullopt;
    return byteCount(range.mid(6, dash - 6));
}

// The complete length of a 206's "Content-Range: bytes 100-999/1000", when the server gives one.
std::optional<qint64> rangeTotal(const QByteArray& contentRange)
{
    const qsizetype slash = contentRange.lastIndexOf('/');
    return slash < 0 ? std::nullopt : byteCount(contentRange.mid(slash + 1));
}

// curl's low-speed window counts whole seconds.
long stallSeconds(const HttpRequest& request)
{
    return std::max<long>(1, static_cast<long>(request.stallTimeout.count() / 1000));
}

// Where a download's 2xx body goes.
struct FileSink
{
    QString path;
    bool resumeRequested = false;
    qint64 offset = 0;  // bytes already in the file when the range was asked for
    qint64 limit = 0;   // the most bytes the file may hold
    qint64 written = 0;
    std::function<void(double)> onProgress;
    QFile file;
    bool failed = false;
    QString openError;  // why the file could not be opened, when it could not
    double lastFraction = -1.0;
};

// The state of one exchange (one hop), shared with curl's callbacks.
struct Transfer
{
    CURL* curl = nullptr;
    std::shared_ptr<std::atomic_bool> cancel;
    HttpResponse response;
    FileSink* sink = nullptr;
    std::optional<bool> writingToFile;  // decided at the first body byte, from the status
    std::exception_ptr callbackError;   // thrown by the progress callback; rethrown after curl returns
    qint64 bodyLimit = 0;               // for an answer kept in memory
    bool expectsBody = true;            // false for HEAD
    std::optional<QString> tooLarge;    // why the body was refused; the transfer then ends
    std::optional<QString> wrongRange;  // why a download's partial answer was refused; likewise
    bool errorBodyCut = false;          // a download's error answer was cut after its head

    bool cancelled() const { return isCancelled(cancel); }

    int status() const
    {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return static_cast<int>(code);
    }
};

bool openSink(Transfer& t)
{
    FileSink& sink = *t.sink;
    const int status = t.status();
    const bool append = sink.resumeRequested && status == 206;
    if (!append)
        sink.offset = 0;
    sink.written = 0;
    PrivateFiles::RegularFile opened =
        PrivateFiles::RegularFile::open(sink.path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    if (!opened.isOpen()) {
        sink.failed = true;
        sink.openError = opened.error();
        return false;
    }
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!sink.file.open(opened.release(), mode, QFileDevice::AutoCloseHandle)) {
        sink.failed = true;
        return false;
    }
    return true;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (t.cancelled())
        return 0;
    if (!t.writingToFile) {
        const int status = t.status();
        t.writingToFile = t.sink && status >= 200 && status < 300;
        if (*t.writingToFile && !openSink(t))
            return 0;
    }
    if (*t.writingToFile) {
        FileSink& sink = *t.sink;
        // Counted here: curl's own file-size limit checks only the announced length.
        if (sink.offset + sink.written + static_cast<qint64>(bytes) > sink.limit) {
            t.tooLarge = QStringLiteral("The download is larger than the expected %1 bytes.").arg(sink.limit);
            return 0;
        }
        if (sink.file.write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
            sink.failed = true;
            return 0;
        }
        sink.written += static_cast<qint64>(bytes);
        return bytes;
    }
    if (t.sink) {
        // A download's error answer: its head is kept and the rest is not read.
        const qsizetype room = kMaxKeptErrorBody - t.response.body.size();
        t.response.body.append(data, std::min<qsizetype>(room, static_cast<qsizetype>(bytes)));
        if (t.response.body.size() < kMaxKeptErrorBody)
            return bytes;
        t.errorBodyCut = true;
        return 0;
    }
    if (t.response.body.size() + static_cast<qint64>(bytes) > t.bodyLimit) {
        t.tooLarge = QStringLiteral("The answer is larger than the limit of %1.").arg(byteSizeText(t.bodyLimit));
        return 0;
    }
    t.response.body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// When an answer's headers are complete: refuses a body whose announced length is past the limit,
// and a download's partial answer that starts elsewhere than asked, before any of it is read.
void checkAnswerHead(Transfer& t)
{
    const int status = t.status();
    if (status < 200 || !t.expectsBody)
        return;  // an interim answer, or an answer to HEAD
    const std::optional<qint64> length = byteCount(t.response.header("Content-Length"));
    if (!t.sink) {
        if (length && *length > t.bodyLimit) {
            t.tooLarge = QStringLiteral("The answer announces %1 bytes, more than the limit of %2.")
                             .arg(*length)
                             .arg(byteSizeText(t.bodyLimit));
        }
        return;
    }
    if (status >= 300)
        return;  // a download's error answer: only its head is read
    const FileSink& sink = *t.sink;
    const QByteArray contentRange = t.response.header("Content-Range");
    const qint64 asked = sink.resumeRequested ? sink.offset : 0;
    if (status == 206 && rangeStart(contentRange) != asked) {
        // Written down, it would stand at the wrong place in the file.
        t.wrongRange = QStringLiteral("The partial answer does not start at byte %1 (Content-Range: %2).")
                           .arg(asked)
                           .arg(contentRange.isEmpty() ? QStringLiteral("none")
                                                       : QString::fromLatin1(contentRange.left(100)));
        return;
    }
    const bool appends = status == 206 && sink.resumeRequested;
    std::optional<qint64> total;
    if (length)
        total = (appends ? sink.offset : 0) + *length;
    if (status == 206) {
        if (const std::optional<qint64> whole = rangeTotal(contentRange))
            total = std::max(total.value_or(0), *whole);
    }
    if (total && *total > sink.limit) {
        t.tooLarge = QStringLiteral("The download announces %1 bytes, more than the expected %2.")
                         .arg(*total)
                         .arg(sink.limit);
    }
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(bytes)).trimmed();
    if (line.isEmpty()) {
        checkAnswerHead(t);
        if (t.tooLarge || t.wrongRange)
            return 0;
    } else if (line.startsWith("HTTP/")) {
        t.response.headers.clear();  // an interim answer (100 Continue) came first
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t.response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return bytes;
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    if (t.cancelled())
        return 1;
    if (t.sink && t.writingToFile.value_or(false) && t.sink->onProgress && downloadTotal > 0) {
        FileSink& sink = *t.sink;
        const double fraction = double(sink.offset + downloaded) / double(sink.offset + downloadTotal);
        if (fraction > sink.lastFraction) {
            sink.lastFraction = fraction;
            // No exception may cross curl's C frames: keep it, abort, rethrow after curl returns.
            try {
                sink.onProgress(std::min(fraction, 1.0));
            } catch (...) {
                t.callbackError = std::current_exception();
                return 1;
            }
        }
    }
    return 0;
}

HttpError fileError(const FileSink& sink)
{
    return HttpError(HttpError::Kind::File,
                     QStringLiteral("Could not write the downloaded file: %1")
                         .arg(sink.openError.isEmpty() ? sink.file.errorString() : sink.openError));
}

HttpError transportError(const HttpRequest& request, CURLcode code, const char* detail)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        // curl's own words for its low-speed limit: "Operation too slow. Less than ..."
        if (request.stallTimeout.count() > 0 && std::strncmp(detail, "Operation too slow", 18) == 0) {
            return HttpError(HttpError::Kind::TimedOut,
                             QStringLiteral("The transfer stalled: less than %1 a second arrived for %2 s.")
                                 .arg(byteSizeText(request.stallMinimumBytesPerSecond))
                                 .arg(stallSeconds(request)));
        }
        return HttpError(HttpError::Kind::TimedOut, QStringLiteral("The request timed out."));
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpError(HttpError::Kind::Cancelled, QStringLiteral("The request was cancelled."));
    default:
        break;
    }
    QString text = QString::fromUtf8(detail).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(code));
    return HttpError(HttpError::Kind::Transport, text);
}

void checkAllowed(const QUrl& url)
{
    if (!HttpClient::isAllowedUrl(url)) {
        throw HttpError(HttpError::Kind::InsecureUrl,
                        QStringLiteral("Refusing an address that is not https: %1://%2")
                            .arg(url.scheme(), url.host()));
    }
}

// curl_easy_perform on a multi handle that cancelAll() wakes: a request waiting for a silent server
// ends at once instead of at curl's next progress call, up to a second later.
CURLcode performWakeable(CURL* handle, const Transfer& transfer)
{
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, handle);
    {
        std::lock_guard guard(g_inFlightMutex);
        g_inFlight.insert(multi);
    }
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE)
                    code = message->data.result;
            }
            break;
        }
        if (transfer.cancelled()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard guard(g_inFlightMutex);
        g_inFlight.erase(multi);
    }
    curl_multi_remove_handle(multi, handle);
    curl_multi_cleanup(multi);
    return code;
}

// One request, one answer: no redirect is followed here.
HttpResponse performOnce(const HttpRequest& request, const QUrl& url, const HttpHeaders& headers,
                         FileSink* sink)
{
    checkAllowed(url);
    if (isCancelled(request.cancel))
        throw HttpError(HttpError::Kind::Cancelled, QStringLiteral("The request was cancelled."));

    initCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        throw HttpError(HttpError::Kind::Transport, QStringLiteral("Could not start a web request."));
    CURL* handle = curl.get();

    Transfer transfer;
    transfer.curl = handle;
    transfer.cancel = request.cancel;
    transfer.sink = sink;
    transfer.bodyLimit = request.maxBodyBytes;

    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toEncoded();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Murmora");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    if (request.timeout.count() > 0)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.stallTimeout.count() > 0) {
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT,
                         static_cast<long>(std::max<qint64>(1, request.stallMinimumBytesPerSecond)));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, stallSeconds(request));
        if (request.timeout.count() == 0)
            curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.stallTimeout.count()));
    }

    const QByteArray method = request.method.toUpper();
    if (method == "GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        transfer.expectsBody = false;
    } else {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
        if (method != "POST")
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    curl_slist* headerList = nullptr;
    for (const auto& [name, value] : headers)
        headerList = curl_slist_append(headerList, (name + ": " + value).constData());
    if (sink && sink->resumeRequested)
        headerList = curl_slist_append(headerList, QByteArray("Range: bytes=" + QByteArray::number(sink->offset) + '-').constData());
    // No "Expect: 100-continue" round trip before large bodies, and no invented form-encoded
    // Content-Type for a body whose caller named none.
    headerList = curl_slist_append(headerList, "Expect:");
    const bool namedType = std::any_of(headers.begin(), headers.end(), [](const auto& header) {
        return header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    });
    if (!namedType)
        headerList = curl_slist_append(headerList, "Content-Type:");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);

    const CURLcode code = performWakeable(handle, transfer);
    curl_slist_free_all(headerList);
    if (sink && sink->file.isOpen())
        sink->file.close();

    if (transfer.callbackError)
        std::rethrow_exception(transfer.callbackError);
    if (transfer.cancelled())
        throw HttpError(HttpError::Kind::Cancelled, QStringLiteral("The request was cancelled."));
    if (transfer.tooLarge)
        throw HttpError(HttpError::Kind::TooLarge, *transfer.tooLarge);
    if (transfer.wrongRange)
        throw HttpError(HttpError::Kind::WrongRange, *transfer.wrongRange);
    if (sink && sink->failed)
        throw fileError(*sink);
    if (code != CURLE_OK && !(transfer.errorBodyCut && code == CURLE_WRITE_ERROR))
        throw transportError(request, code, errorText);

    transfer.response.statusCode = transfer.status();
    transfer.response.url = url;
    if (transfer.writingToFile.value_or(false) && sink->onProgress && sink->lastFraction < 1.0)
        sink->onProgress(1.0);
    if (sink && !transfer.writingToFile && transfer.response.statusCode >= 200 && transfer.response.statusCode < 300) {
        // A 2xx answer without a body: the file is still made (or emptied) to match it.
        if (!openSink(transfer))
            throw fileError(*sink);
        sink->file.close();
        if (sink->onProgress)
            sink->onProgress(1.0);
    }
    return transfer.response;
}

HttpResponse perform(const HttpRequest& request, FileSink* sink)
{
    const QByteArray method = request.method.toUpper();
    const bool mayFollow = request.followRedirects && (method == "GET" || method == "HEAD");
    QUrl url = request.url;
    HttpHeaders headers = request.headers;
    for (int hop = 0;; ++hop) {
        HttpResponse response = performOnce(request, url, headers, sink);
        const int status = response.statusCode;
        const bool isRedirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        const QByteArray location = response.header("Location");
        if (!mayFollow || !isRedirect || location.isEmpty())
            return response;
        if (hop == kMaxRedirects)
            throw HttpError(HttpError::Kind::Transport, QStringLiteral("Too many redirects."));
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        if (!sameOrigin(next, request.url))
            headers.clear();
        url = next;
    }
}

}  // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequest::setJsonBody(const QJsonDocument& document)
{
    body = document.toJson(QJsonDocument::Compact);
    setHeader("Content-Type", "application/json");
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

void HttpClient::cancelAll()
{
    g_allCancelled = true;
    std::lock_guard guard(g_inFlightMutex);
    for (CURLM* multi : g_inFlight)
        curl_multi_wakeup(multi);
}

bool HttpClient::isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

HttpResponse HttpClient::send(const HttpRequest& request)
{
    return perform(request, nullptr);
}

HttpResponse HttpClient::download(const HttpRequest& request, const QString& filePath,
                                  const HttpDownloadOptions& options)
{
    const auto setUp = [&](FileSink& sink) {
        sink.path = filePath;
        sink.onProgress = options.onProgress;
        sink.limit = options.expectedSize.value_or(request.maxBodyBytes);
    };
    FileSink sink;
    setUp(sink);
    const qint64 existing = QFile(filePath).size();
    sink.resumeRequested = options.resume && existing > 0;
    sink.offset = sink.resumeRequested ? existing : 0;
    HttpResponse response = perform(request, &sink);
    if (response.statusCode == 416 && sink.resumeRequested) {
        // The server cannot serve the rest of what we hold: start the file again.
        FileSink fresh;
        setUp(fresh);
        response = perform(request, &fresh);
    }
    return response;
}
