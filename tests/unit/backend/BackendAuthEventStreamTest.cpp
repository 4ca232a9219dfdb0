#include "services/backend/BackendAuthEventStream.h"

#include "TestEnvironment.h"

#include <QtConcurrent>

class BackendAuthEventStreamTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventsQueuedWhileTheConsumerIsBusyArriveInOrder()
    {
        BackendAuthEventStream stream;
        stream.push(BackendAuthEvent::initialSession);
        stream.push(BackendAuthEvent::signedIn);
        stream.push(BackendAuthEvent::tokenRefreshed);
        QCOMPARE(stream.next().result(), BackendAuthEvent::initialSession);
        QCOMPARE(stream.next().result(), BackendAuthEvent::signedIn);
        QCOMPARE(stream.next().result(), BackendAuthEvent::tokenRefreshed);
        QVERIFY(!stream.next().isFinished());
    }

    void aWaitingConsumerGetsEveryEventPushedFromOtherThreads()
    {
        auto stream = std::make_shared<BackendAuthEventStream>();
        QList<BackendAuthEvent> received;
        std::function<void()> awaitNext = [&] {
            stream->next().then(this, [&](BackendAuthEvent event) {
                received << event;
                awaitNext();
            });
        };
        awaitNext();
        QFuture<void> producer = QtConcurrent::run([stream] {
            for (int i = 0; i < 200; ++i)
                stream->push(i % 2 ? BackendAuthEvent::signedOut : BackendAuthEvent::signedIn);
        });
        QVERIFY(QTest::qWaitFor([&] { return received.size() == 200; }, 10000));
        producer.waitForFinished();
        for (int i = 0; i < 200; ++i)
            QCOMPARE(received[i], i % 2 ? BackendAuthEvent::signedOut : BackendAuthEvent::signedIn);
    }

    // A consumer that goes closes its stream, which others may still hold and feed: its pending
    // wait ends cancelled, and neither queued nor later events reach it.
    void aClosedStreamHandsNothingMore()
    {
        auto stream = std::make_shared<BackendAuthEventStream>();
        const QFuture<BackendAuthEvent> pending = stream->next();
        stream->close();
        QVERIFY(pending.isCanceled());
        stream->push(BackendAuthEvent::signedIn);
        QCOMPARE(pending.resultCount(), 0);
        QVERIFY(stream->next().isCanceled());

        BackendAuthEventStream queued;
        queued.push(BackendAuthEvent::initialSession);
        queued.close();
        QVERIFY(queued.next().isCanceled());
    }
};

MURMORA_TEST_MAIN(BackendAuthEventStreamTest)
#include "BackendAuthEventStreamTest.moc"
