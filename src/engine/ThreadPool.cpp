#include "engine/ThreadPool.h"

#include <algorithm>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MURMORA_PAUSE() _mm_pause()
#else
#define MURMORA_PAUSE() std::this_thread::yield()
#endif

namespace whisper {

namespace {

int machineThreads()
{
    if (const char* forced = std::getenv("MURMORA_ENGINE_THREADS")) {
        const int n = std::atoi(forced);
        if (n > 0)
            return std::min(n, 256);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// Short spin before sleeping: a decoder step issues dozens of small parallel loops, and waking a
// sleeping thread costs more than one of them.
constexpr int kSpinIterations = 5000;

} // namespace

ThreadPool& ThreadPool::shared()
{
    static ThreadPool pool(machineThreads());
    return pool;
}

ThreadPool::ThreadPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        m_workers.emplace_back([this, i] { workerLoop(i); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_generation.fetch_add(1);
    }
    m_wake.notify_all();
    for (auto& t : m_workers)
        t.join();
}

void ThreadPool::takeChunks(const Job& job, int worker)
{
    for (;;) {
        const std::size_t begin = m_next.fetch_add(job.chunk);
        if (begin >= job.count)
            return;
        job.thunk(job.context, begin, std::min(job.count, begin + job.chunk), worker);
    }
}

void ThreadPool::run(std::size_t count, std::size_t grain, Thunk thunk, void* context)
{
    if (count == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    if (m_workers.empty() || count <= grain) {
        thunk(context, 0, count, 0);
        return;
    }
    std::lock_guard call(m_callMutex);
    const std::size_t threads = static_cast<std::size_t>(size());
    Job job{thunk, context, count, std::max(grain, (count + 4 * threads - 1) / (4 * threads))};
    {
        std::lock_guard lock(m_mutex);
        m_job = job;
        m_next.store(0);
        m_generation.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();
    takeChunks(job, 0);
    // Every chunk is taken; wait only for the workers still running one. A worker that wakes
    // later finds nothing left and does not join, so a descheduled idle thread costs nothing.
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_active == 0; });
}

void ThreadPool::workerLoop(int worker)
{
    unsigned seen = 0;
    for (;;) {
        for (int i = 0; i < kSpinIterations && m_generation.load(std::memory_order_acquire) == seen; ++i)
            MURMORA_PAUSE();
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_generation.load() != seen; });
            seen = m_generation.load();
            if (m_stop)
                return;
            if (m_next.load() >= m_job.count)
                continue;
            job = m_job;
            ++m_active;
        }
        takeChunks(job, worker);
        std::lock_guard lock(m_mutex);
        if (--m_active == 0)
            m_done.notify_one();
    }
}

} // namespace whisper
