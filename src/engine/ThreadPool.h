#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace whisper {

// The engine's one worker pool: as many threads as the machine has cores, the calling thread
// included. parallelFor splits a range into chunks taken by whichever thread is free, so work
// still balances when other processes share the cores. Concurrent callers take turns.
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
            (*static_cast<Body*>(context))(begin, end, worker);
        };
        run(count, grain, thunk, &body);
    }

private:
    using Thunk = void (*)(void*, std::size_t, std::size_t, int);
    void run(std::size_t count, std::size_t grain, Thunk thunk, void* context);
    struct Job
    {
        Thunk thunk = nullptr;
        void* context = nullptr;
        std::size_t count = 0;
        std::size_t chunk = 1;
    };
    void workerLoop(int worker);
    void takeChunks(const Job& job, int worker);

    std::vector<std::thread> m_workers;
    std::mutex m_callMutex; // one parallelFor at a time

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::atomic<unsigned> m_generation{0};
    bool m_stop = false;
    int m_active = 0; // workers inside the current job

    Job m_job;
    std::atomic<std::size_t> m_next{0};
};

} // namespace whisper
