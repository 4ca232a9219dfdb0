#include "platform/HttpClient.h"

#include "DrippingBody.h"
#include "EndlessBody.h"
#include "LocalHttpServer.h"
#include "SilentListener.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

using namespace std::chrono_literals;

namespace {

QUrl at(const LocalHttpServer& server, const char* path)
{
    return QUrl(server.baseUrl() + QString::fromLatin1(path));
}

QByteArray payload(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

HttpError::Kind sendAndCatch(const HttpRequest& request, QString* description = nullptr)
{
    try {
        HttpClient::send(request);
    } catch (const HttpError& error) {
        if (description)
            *description = error.description();
        return error.kind();
    }
    qFatal("the request did not fail");
}

}  // namespace

class HttpClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendsMethodHeadersAndBodyAndReturnsTheAnswer()
    {
        LocalHttpServer server;
        std::mutex mutex;
        httplib::Request seen;
        server.server().Post("/v1/echo", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen = req;
            res.status = 429;
            res.set_header("X-Answer", "yes");
            res.set_content("{\"error\":1}", "application/json");
        });
        server.start();

        HttpRequest request;
        request.method = "POST";
        request.url = at(server, "/v1/echo");
        request.setHeader("Authorization", "Bearer k");
        request.setHeader("authorization", "Bearer replaced");
        request.setJsonBody(QJsonDocument(QJsonObject{{QStringLiteral("n"), 0}}));
        const HttpResponse response = HttpClient::send(request);

        QCOMPARE(response.statusCode, 429);
        QCOMPARE(response.body, QByteArray("{\"error\":1}"));
        QCOMPARE(response.header("x-answer"), QByteArray("yes"));
        QCOMPARE(response.header("Content-Type"), QByteArray("application/json"));
        std::lock_guard lock(mutex);
        QCOMPARE(QByteArray::fromStdString(seen.method), QByteArray("POST"));
        QCOMPARE(QByteArray::fromStdString(seen.get_header_value("Authorization")), QByteArray("Bearer replaced"));
        QCOMPARE(QByteArray::fromStdString(seen.get_header_value("Content-Type")), QByteArray("application/json"));
        QCOMPARE(QByteArray::fromStdString(seen.body), QByteArray("{\"n\":0}"));
        QVERIFY(!seen.has_header("Expect"));
    }

    void largeBodiesAndOtherMethodsArriveWhole()
    {
        LocalHttpServer server;
        std::mutex mutex;
        std::string method, body, contentType;
        auto record = [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            method = req.method;
            body = req.body;
            contentType = req.get_header_value("Content-Type");
            res.set_content("ok", "text/plain");
        };
        server.server().Put("/x", record);
        server.server().Patch("/x", record);
        server.server().Delete("/x", record);
        server.start();
        const QByteArray big = payload(3 * 1024 * 1024);
        for (const QByteArray& verb : {QByteArray("PUT"), QByteArray("PATCH"), QByteArray("DELETE")}) {
            HttpRequest request;
            request.method = verb;
            request.url = at(server, "/x");
            request.body = big;
            QVERIFY2(HttpClient::send(request).statusCode == 200, verb.constData());
            std::lock_guard lock(mutex);
            QCOMPARE(QByteArray::fromStdString(method), verb);
            QCOMPARE(contentType, std::string());
            QVERIFY(QByteArray::fromStdString(body) == big);
        }
    }

    void addressRule_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://api.groq.com/x" << true;
        QTest::newRow("http loopback v4") << "http://127.0.0.1:9/x" << true;
        QTest::newRow("http loopback v6") << "http://[::1]:9/x" << true;
        QTest::newRow("http localhost") << "http://LOCALHOST:9/x" << true;
        QTest::newRow("http remote") << "http://api.groq.com/x" << false;
        QTest::newRow("http lan") << "http://192.168.1.10/x" << false;
        QTest::newRow("http look-alike") << "http://127.0.0.1.example.com/x" << false;
        QTest::newRow("ftp") << "ftp://127.0.0.1/x" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("no host") << "https:///x" << false;
    }

    void addressRule()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(HttpClient::isAllowedUrl(QUrl(url)), allowed);
    }

    void plainHttpToARemoteHostIsRefusedBeforeSending()
    {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("http://example.invalid/v1"));
        request.setHeader("Authorization", "Bearer secret");
        QString description;
        QCOMPARE(sendAndCatch(request, &description), HttpError::Kind::InsecureUrl);
        QVERIFY(!description.contains(QLatin1String("secret")));
    }

    void failuresWithoutAnAnswerAreTyped()
    {
        // A closed port: refused connection.
        int closedPort = 0;
        {
            SilentListener probe;
            closedPort = probe.port();
        }
        HttpRequest refused;
        refused.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
        QString description;
        QCOMPARE(sendAndCatch(refused, &description), HttpError::Kind::Transport);
        QVERIFY2(!description.isEmpty(), qPrintable(description));

        // A server that never answers: the time-out, told apart from other failures.
        SilentListener silent;
        HttpRequest hanging;
        hanging.url = QUrl(silent.baseUrl() + QStringLiteral("/"));
        hanging.timeout = 300ms;
        QCOMPARE(sendAndCatch(hanging, &description), HttpError::Kind::TimedOut);
        QCOMPARE(description, QStringLiteral("The request timed out."));

        // Cancelled from another thread while waiting.
        HttpRequest cancelled = hanging;
        cancelled.timeout = 0ms;
        cancelled.cancel = std::make_shared<std::atomic_bool>(false);
        std::thread canceller([flag = cancelled.cancel] {
            std::this_thread::sleep_for(200ms);
            flag->store(true);
        });
        QCOMPARE(sendAndCatch(cancelled), HttpError::Kind::Cancelled);
        canceller.join();
    }

    void redirectsKeepHeadersOnlyOnTheSameOrigin()
    {
        LocalHttpServer other;
        std::mutex mutex;
        std::string otherAuth = "unset";
        other.server().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            otherAuth = req.get_header_value("Authorization");
            res.set_content("there", "text/plain");
        });
        other.start();

        LocalHttpServer server;
        std::string sameAuth;
        server.server().Get("/old", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/new", 302);
        });
        server.server().Get("/new", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            sameAuth = req.get_header_value("Authorization");
            res.set_redirect(other.baseUrl().toStdString() + "/file", 307);
        });
        server.server().Post("/old", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/new", 307);
        });
        server.server().Get("/insecure", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://example.invalid/", 302);
        });
        server.start();

        HttpRequest request;
        request.url = at(server, "/old");
        request.setHeader("Authorization", "Bearer k");
        const HttpResponse response = HttpClient::send(request);
        QCOMPARE(response.statusCode, 200);
        QCOMPARE(response.body, QByteArray("there"));
        QCOMPARE(response.url, QUrl(other.baseUrl() + QStringLiteral("/file")));
        {
            std::lock_guard lock(mutex);
            QCOMPARE(sameAuth, std::string("Bearer k"));
            QCOMPARE(otherAuth, std::string());
        }

        HttpRequest post = request;
        post.method = "POST";
        QCOMPARE(HttpClient::send(post).statusCode, 307);

        HttpRequest insecure;
        insecure.url = at(server, "/insecure");
        QCOMPARE(sendAndCatch(insecure), HttpError::Kind::InsecureUrl);
    }

    void downloadStreamsResumesAndReportsProgress()
    {
        const QByteArray content = payload(2 * 1024 * 1024 + 17);
        LocalHttpServer server;
        std::mutex mutex;
        std::string lastRange;
        server.server().Get("/model.bin", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            lastRange = req.get_header_value("Range");
            qsizetype from = 0;
            if (req.has_header("Range"))
                from = std::stoll(lastRange.substr(6));
            if (from >= content.size()) {
                res.status = 416;
                return;
            }
            // The server library cuts the range out of the whole content itself.
            res.set_content(content.toStdString(), "application/octet-stream");
        });
        server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        server.start();

        const QString path = QDir::temp().filePath(QStringLiteral("murmora-download-%1.part").arg(QCoreApplication::applicationPid()));
        QFile::remove(path);
        HttpRequest request;
        request.url = at(server, "/model.bin");
        request.timeout = 0ms;
        request.stallTimeout = 10s;

        // Fresh download: no Range, progress grows to 1 and is reported on this thread.
        QList<double> fractions;
        const auto caller = std::this_thread::get_id();
        bool otherThread = false;
        HttpDownloadOptions options;
        options.expectedSize = content.size();
        options.onProgress = [&](double f) {
            fractions.append(f);
            otherThread |= std::this_thread::get_id() != caller;
        };
        HttpResponse response = HttpClient::download(request, path, options);
        QCOMPARE(response.statusCode, 200);
        QVERIFY(response.body.isEmpty());
        QVERIFY(readFile(path) == content);
        QCOMPARE(lastRange, std::string());
        QVERIFY(!fractions.isEmpty());
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        QCOMPARE(fractions.last(), 1.0);
        QVERIFY(!otherThread);

        // A partial file continues with a Range request; progress counts the bytes already held.
        const qsizetype held = content.size() / 2;
        writeFile(path, content.left(held));
        fractions.clear();
        response = HttpClient::download(request, path, options);
        QCOMPARE(response.statusCode, 206);
        QCOMPARE(lastRange, "bytes=" + std::to_string(held) + "-");
        QCOMPARE(readFile(path).size(), content.size()); QVERIFY(readFile(path) == content);
        QVERIFY(fractions.first() >= 0.5);

        // A file longer than the resource (416): downloaded again from the start.
        writeFile(path, content + "junk");
        HttpDownloadOptions sized;
        sized.expectedSize = content.size();
        QCOMPARE(HttpClient::download(request, path, sized).statusCode, 200);
        QVERIFY(readFile(path) == content);

        // An error answer leaves the partial file alone and brings its body back.
        writeFile(path, "partial");
        HttpRequest missing = request;
        missing.url = at(server, "/missing");
        HttpDownloadOptions noResume;  // the server library would cut a range out of its error text
        noResume.resume = false;
        response = HttpClient::download(missing, path, noResume);
        QCOMPARE(response.statusCode, 404);
        QCOMPARE(response.body, QByteArray("not here"));
        QCOMPARE(readFile(path), QByteArray("partial"));

        // Cancelled from the progress callback: what arrived stays for a later resume.
        QFile::remove(path);
        request.cancel = std::make_shared<std::atomic_bool>(false);
        HttpDownloadOptions cancelling;
        cancelling.expectedSize = content.size();
        cancelling.onProgress = [flag = request.cancel](double f) {
            if (f > 0.1)
                flag->store(true);
        };
        try {
            HttpClient::download(request, path, cancelling);
            QFAIL("the download was not cancelled");
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpError::Kind::Cancelled);
        }
        const QByteArray partial = readFile(path);
        QVERIFY(partial.size() < content.size());
        QVERIFY(content.startsWith(partial));

        // An exception from the callback ends the download and reaches the caller intact.
        QFile::remove(path);
        request.cancel.reset();
        HttpDownloadOptions throwing;
        throwing.expectedSize = content.size();
        throwing.onProgress = [](double) { throw std::runtime_error("stop here"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, HttpClient::download(request, path, throwing));
        QFile::remove(path);
    }

    // --- Answers too big for their purpose ---

    void aBodyUpToItsLimitArrivesAndOneByteMoreIsRefused()
    {
        LocalHttpServer server;
        const std::string exact(256 * 1024, 'x');
        server.server().Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(exact, "text/plain");
        });
        server.server().Get("/over", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
                sink.write(exact.data(), exact.size());
                sink.write("y", 1);
                sink.done();
                return true;
            });
        });
        server.start();
        HttpRequest request;
        request.url = at(server, "/exact");
        request.maxBodyBytes = qint64(exact.size());
        QCOMPARE(HttpClient::send(request).body.size(), qsizetype(exact.size()));

        request.url = at(server, "/over");
        QString description;
        QCOMPARE(sendAndCatch(request, &description), HttpError::Kind::TooLarge);
        QCOMPARE(description, QStringLiteral("The answer is larger than the limit of 256 KiB."));
        // Without a limit of its own a request is still bounded.
        QCOMPARE(HttpRequest().maxBodyBytes, qint64(1024 * 1024));
    }

    void anOversizedAnswerEndsTheTransferAtOnce_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("endless body") << true << 200 << "The answer is larger than the limit of 256 KiB.";
        QTest::newRow("endless error answer") << true << 500 << "The answer is larger than the limit of 256 KiB.";
        QTest::newRow("huge Content-Length")
            << false << 200 << "The answer announces 5000000000 bytes, more than the limit of 256 KiB.";
    }

    void anOversizedAnswerEndsTheTransferAtOnce()
    {
        QFETCH(bool, chunked);
        QFETCH(int, status);
        QFETCH(QString, message);
        EndlessBody endless;
        LocalHttpServer server;
        server.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
            endless.serve(res, chunked, status);
        });
        server.start();

        HttpRequest request;
        request.url = at(server, "/big");
        request.maxBodyBytes = 256 * 1024;
        QElapsedTimer timer;
        timer.start();
        QString description;
        const HttpError::Kind kind = [&] {
            try {
                const HttpResponse response = HttpClient::send(request);
                description = QStringLiteral("answer %1 with %2 bytes").arg(response.statusCode).arg(response.body.size());
            } catch (const HttpError& error) {
                description = error.description();
                return error.kind();
            }
            return HttpError::Kind::Transport;
        }();
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(description, message);
        QCOMPARE(kind, HttpError::Kind::TooLarge);
        // Ended by the limit, not by the server's safety cap or the 30 s time-out; the margin is
        // what the connection's buffers can hold.
        QVERIFY2(endless.produced() < endless.cap() / 2, qPrintable(QString::number(endless.produced())));
        QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    }

    void aDownloadNeverGrowsPastItsExpectedSize_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("sends more than expected")
            << "chunked" << "The download is larger than the expected 1048576 bytes.";
        QTest::newRow("announces more than expected")
            << "announced" << "The download announces 5000000000 bytes, more than the expected 1048576.";
        QTest::newRow("resumed, range announces more")
            << "resumed" << "The download announces 5000000000 bytes, more than the expected 1048576.";
    }

    void aDownloadNeverGrowsPastItsExpectedSize()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        EndlessBody endless;
        LocalHttpServer server;
        server.server().Get("/model.bin", [&](const httplib::Request&, httplib::Response& res) {
            // Announced, a Range request gets a 206 of it.
            endless.serve(res, kind == QLatin1String("chunked"));
        });
        server.start();

        const qint64 expected = 1024 * 1024;
        const QString path = QDir::temp().filePath(QStringLiteral("murmora-oversized-%1.part").arg(QCoreApplication::applicationPid()));
        QFile::remove(path);
        if (kind == QLatin1String("resumed"))
            writeFile(path, QByteArray(1000, 'a'));
        HttpRequest request;
        request.url = at(server, "/model.bin");
        request.timeout = 0ms;
        request.stallTimeout = 10s;
        HttpDownloadOptions options;
        options.expectedSize = expected;
        QString description;
        try {
            const HttpResponse response = HttpClient::download(request, path, options);
            description = QStringLiteral("answer %1").arg(response.statusCode);
        } catch (const HttpError& error) {
            description = error.kind() == HttpError::Kind::TooLarge ? error.description()
                                                                     : QStringLiteral("other error: ") + error.description();
        }
        const qint64 onDisk = QFileInfo(path).size();
        QFile::remove(path);
        QCOMPARE(description, message);
        QVERIFY2(onDisk <= expected, qPrintable(QString::number(onDisk)));
        QVERIFY2(endless.produced() < endless.cap() / 2, qPrintable(QString::number(endless.produced())));
    }

    // A body that drips (one byte every 0.6 s) never falls silent, yet would take days: a
    // transfer below the minimum rate for the stall window fails as a stall, and the bytes that
    // arrived stay in the file for the next attempt to continue from.
    void aDownloadBelowTheMinimumRateFailsAsAStall()
    {
        const std::string content(64 * 1024 + 40, 'd');
        LocalHttpServer server;
        server.server().Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
            serveDripping(res, content, 64 * 1024, 600ms);
        });
        server.start();
        const QString path = QDir::temp().filePath(QStringLiteral("murmora-drip-%1.part").arg(QCoreApplication::applicationPid()));
        QFile::remove(path);
        HttpRequest request;
        request.url = at(server, "/drip");
        request.timeout = 0ms;
        request.stallTimeout = 2s;
        QString failure = QStringLiteral("<no error>");
        try {
            HttpDownloadOptions options;
            options.expectedSize = qint64(content.size());
            HttpClient::download(request, path, options);
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpError::Kind::TimedOut);
            failure = error.description();
        }
        const qint64 kept = QFileInfo(path).size();
        QFile::remove(path);
        QCOMPARE(failure, QStringLiteral("The transfer stalled: less than 1 KiB a second arrived for 2 s."));
        QVERIFY2(kept >= 64 * 1024 && kept < qint64(content.size()), qPrintable(QString::number(kept)));
    }

    void aDownloadsEndlessErrorAnswerIsCutAndReturned()
    {
        EndlessBody endless;
        LocalHttpServer server;
        server.server().Get("/gone", [&](const httplib::Request&, httplib::Response& res) {
            endless.serveChunked(res, 404, "Entry not found");
        });
        server.start();
        const QString path = QDir::temp().filePath(QStringLiteral("murmora-error-%1.part").arg(QCoreApplication::applicationPid()));
        writeFile(path, "partial");
        HttpRequest request;
        request.url = at(server, "/gone");
        request.timeout = 0ms;  // as the model download: only the stall limit, which never strikes here
        request.stallTimeout = 10s;
        HttpDownloadOptions options;
        options.resume = false;
        options.expectedSize = 1000;
        int status = 0;
        QByteArray body;
        try {
            const HttpResponse response = HttpClient::download(request, path, options);
            status = response.statusCode;
            body = response.body;
        } catch (const HttpError& error) {
            body = error.description().toUtf8();
        }
        QCOMPARE(readFile(path), QByteArray("partial"));
        QFile::remove(path);
        QCOMPARE(status, 404);
        QVERIFY(body.startsWith("Entry not found"));
        QCOMPARE(body.size(), 64 * 1024);
        QVERIFY2(endless.produced() < endless.cap() / 2, qPrintable(QString::number(endless.produced())));
    }

    void downloadIntoAnUnwritablePlaceIsAFileError()
    {
        LocalHttpServer server;
        server.server().Get("/f", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("data", "text/plain");
        });
        server.start();
        HttpRequest request;
        request.url = at(server, "/f");
        try {
            HttpClient::download(request, QStringLiteral("/nonexistent-folder/x.part"));
            QFAIL("no error");
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpError::Kind::File);
        }
    }
};

MURMORA_TEST_MAIN(HttpClientTest)
#include "HttpClientTest.moc"
