#include "platform/HttpClient.h"

#include "SilentListener.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <future>

using namespace std::chrono_literals;

// HttpClient::cancelAll() is for good, so it has this process to itself.
class HttpCancelAllTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Requests waiting for a server that never answers, with no limit of their own, end at once
    // when everything is cancelled, a download's included; a request made afterwards never leaves.
    void cancelAllEndsRequestsInFlightAndRefusesLaterOnes()
    {
        SilentListener silent;
        HttpRequest hanging;
        hanging.url = QUrl(silent.baseUrl() + QStringLiteral("/answer"));
        hanging.timeout = 0ms;
        const QTemporaryDir dir;
        const auto outcome = [](auto call) {
            return std::async(std::launch::async, [call] {
                try {
                    call();
                } catch (const HttpError& error) {
                    return error.kind();
                }
                return HttpError::Kind::Transport;  // an answer: cannot come from a silent server
            });
        };
        auto sent = outcome([hanging] { HttpClient::send(hanging); });
        auto downloaded = outcome([hanging, path = dir.filePath("file.partial")] { HttpClient::download(hanging, path); });
        // Both have connected and wait; nothing would end them for as long as the server is silent.
        QCOMPARE(sent.wait_for(300ms), std::future_status::timeout);
        QCOMPARE(downloaded.wait_for(0ms), std::future_status::timeout);

        QElapsedTimer cancelling;
        cancelling.start();
        HttpClient::cancelAll();
        QCOMPARE(sent.wait_for(10s), std::future_status::ready);
        QCOMPARE(downloaded.wait_for(10s), std::future_status::ready);
        qInfo("both ended %lld ms after the cancel", cancelling.elapsed());
        QCOMPARE(sent.get(), HttpError::Kind::Cancelled);
        QCOMPARE(downloaded.get(), HttpError::Kind::Cancelled);

        QCOMPARE(outcome([hanging] { HttpClient::send(hanging); }).get(), HttpError::Kind::Cancelled);
    }
};

MURMORA_TEST_MAIN(HttpCancelAllTest)
#include "HttpCancelAllTest.moc"
