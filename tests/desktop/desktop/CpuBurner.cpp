// Keeps every processor busy until it is killed: the load under which the paste tests run.
// Takes the number of busy threads per processor (default 2).
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    const unsigned perProcessor = argc > 1 ? unsigned(std::atoi(argv[1])) : 2;
    const unsigned count = std::max(1u, std::thread::hardware_concurrency()) * std::max(1u, perProcessor);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) {
        threads.emplace_back([] {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
}
