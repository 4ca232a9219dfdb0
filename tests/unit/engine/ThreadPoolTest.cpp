// The worker pool: every index visited exactly once, across many back-to-back jobs of mixed sizes
// and grains, with two callers at once.

#include "engine/ThreadPool.h"

#include "TestEnvironment.h"

#include <atomic>
#include <thread>
#include <vector>

class ThreadPoolTest : public QObject
{
    Q_OBJECT

private:
    // Runs jobs on the pool and returns false on the first index not visited exactly once.
    static bool runJobs(whisper::ThreadPool& pool, int jobs, int seed)
    {
        std::vector<std::atomic<int>> visits(5000);
        for (int j = 0; j < jobs; ++j) {
            const std::size_t count = std::size_t((j * 7919 + seed) % 5000) + 1;
            for (std::size_t i = 0; i < count; ++i)
                visits[i].store(0);
            pool.parallelFor(count, std::size_t(j % 5 + 1), [&](std::size_t begin, std::size_t end, int worker) {
                if (worker < 0 || worker >= pool.size())
                    visits[0].fetch_add(100); // a worker id out of range
                for (std::size_t i = begin; i < end; ++i)
                    visits[i].fetch_add(1);
            });
            for (std::size_t i = 0; i < count; ++i) {
                if (visits[i].load() != 1)
                    return false;
            }
        }
        return true;
    }

private Q_SLOTS:
    void everyIndexOnce()
    {
        whisper::ThreadPool pool(4);
        QCOMPARE(pool.size(), 4);
        QVERIFY(runJobs(pool, 3000, 1));
    }

    void twoCallersTakeTurns()
    {
        whisper::ThreadPool pool(3);
        bool first = false, second = false;
        std::thread other([&] { first = runJobs(pool, 1000, 2); });
        second = runJobs(pool, 1000, 3);
        other.join();
        QVERIFY(first && second);
    }
};

MURMORA_TEST_MAIN(ThreadPoolTest)
#include "ThreadPoolTest.moc"
