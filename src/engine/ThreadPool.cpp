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
constexpr int kSpinIterations = 20000;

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

void ThreadPool::takeChunks(int worker)
{
    for (;;) {
        const std::size_t begin = m_next.fetch_add(m_chunk);
        if (begin >= m_count)
            return;
        m_thunk(m_context, begin, std::min(m_count, begin + m_chunk), worker);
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
    {
        std::lock_guard lock(m_mutex);
        m_thunk = thunk;
        m_context = context;
        m_count = count;
        m_chunk = std::max(grain, (count + 4 * threads - 1) / (4 * threads));
        m_next.store(0);
        m_busy = static_cast<int>(m_workers.size());
        m_generation.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();
    takeChunks(0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_busy == 0; });
}

void ThreadPool::workerLoop(int worker)
{
    unsigned seen = 0;
    for (;;) {
        for (int i = 0; i < kSpinIterations && m_generation.load(std::memory_order_acquire) == seen; ++i)
            MURMORA_PAUSE();
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_generation.load() != seen; });
            seen = m_generation.load();
            if (m_stop)
                return;
        }
        takeChunks(worker);
        std::lock_guard lock(m_mutex);
        if (--m_busy == 0)
            m_done.notify_one();
    }
}

} // namespace whisper
