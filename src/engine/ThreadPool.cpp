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
constexpr int kSpinIterations = 4000;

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
    m_stop.store(true);
    m_sequence.fetch_add(2);
    m_sequence.notify_all();
    for (auto& t : m_workers)
        t.join();
}

void ThreadPool::takeChunks(Thunk thunk, void* context, std::size_t count, std::size_t chunk, int worker)
{
    for (;;) {
        const std::size_t begin = m_next.fetch_add(chunk);
        if (begin >= count)
            return;
        thunk(context, begin, std::min(count, begin + chunk), worker);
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
    const auto threads = static_cast<std::size_t>(size());
    const std::size_t chunk = std::max(grain, (count + 4 * threads - 1) / (4 * threads));

    // Publish. The odd sequence turns away any worker that joins from now on; one that joined the
    // finished previous job just before finds no chunk left and leaves, and is waited for, so
    // nobody reads the fields while they are written.
    m_sequence.fetch_add(1);
    while (m_active.load() != 0)
        MURMORA_PAUSE();
    m_thunk.store(thunk);
    m_context.store(context);
    m_count.store(count);
    m_chunk.store(chunk);
    m_next.store(0);
    m_sequence.fetch_add(1);
    m_sequence.notify_all();

    takeChunks(thunk, context, count, chunk, 0);
    // Every chunk is taken; wait only for workers still running one. A worker that wakes later
    // finds nothing left, so a descheduled idle thread costs nothing.
    for (int spin = 0; m_active.load() != 0; ++spin) {
        if (spin < kSpinIterations)
            MURMORA_PAUSE();
        else
            std::this_thread::yield();
    }
}

void ThreadPool::workerLoop(int worker)
{
    unsigned seen = m_sequence.load();
    for (;;) {
        unsigned sequence = m_sequence.load();
        for (int i = 0; i < kSpinIterations && sequence == seen; ++i) {
            MURMORA_PAUSE();
            sequence = m_sequence.load();
        }
        if (sequence == seen) {
            m_sequence.wait(seen);
            continue;
        }
        if (m_stop.load())
            return;
        if (sequence & 1u)
            continue; // being written; look again
        const Thunk thunk = m_thunk.load();
        void* const context = m_context.load();
        const std::size_t count = m_count.load();
        const std::size_t chunk = m_chunk.load();
        m_active.fetch_add(1);
        if (m_sequence.load() != sequence) { // a newer job replaced it meanwhile
            m_active.fetch_sub(1);
            continue;
        }
        seen = sequence;
        takeChunks(thunk, context, count, chunk, worker);
        m_active.fetch_sub(1);
    }
}

} // namespace whisper
