#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace whisper {

// The engine's one worker pool: as many threads as the machine has cores, the calling thread
// included. parallelFor splits a range into chunks taken by whichever thread is free, so work
// still balances when other processes share the cores. Concurrent callers take turns.
//
// Dispatch takes no lock: a decoder step issues dozens of small loops, and on a busy machine a
// worker descheduled while holding a lock would stall every one of them.
class ThreadPool
{
public:
    // Sized to std::thread::hardware_concurrency(), or to MURMORA_ENGINE_THREADS when set
    // (for measuring at fewer cores).
    static ThreadPool& shared();

    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Threads taking part in a parallelFor, the caller included. Worker ids are 0..size()-1.
    int size() const { return static_cast<int>(m_workers.size()) + 1; }

    // Calls body(begin, end, worker) over [0, count) in chunks of at least `grain` items.
    // The body must not throw and must not call parallelFor itself.
    template<typename Body>
    void parallelFor(std::size_t count, std::size_t grain, Body&& body)
    {
        auto thunk = [](void* context, std::size_t begin, std::size_t end, int worker) {
            (*static_cast<std::remove_reference_t<Body>*>(context))(begin, end, worker);
        };
        run(count, grain, thunk, &body);
    }

private:
    using Thunk = void (*)(void*, std::size_t, std::size_t, int);
    void run(std::size_t count, std::size_t grain, Thunk thunk, void* context);
    void workerLoop(int worker);
    void takeChunks(Thunk thunk, void* context, std::size_t count, std::size_t chunk, int worker);

    std::vector<std::thread> m_workers;
    std::mutex m_callMutex; // one parallelFor at a time

    // The current job, published seqlock style: m_sequence is odd while the caller writes it.
    std::atomic<unsigned> m_sequence{0};
    std::atomic<Thunk> m_thunk{nullptr};
    std::atomic<void*> m_context{nullptr};
    std::atomic<std::size_t> m_count{0};
    std::atomic<std::size_t> m_chunk{1};
    std::atomic<std::size_t> m_next{0};
    std::atomic<int> m_active{0}; // workers inside the current job
    std::atomic<bool> m_stop{false};
};

} // namespace whisper
