// Keeps every processor busy: the load under which the paste tests run. Takes the number of busy
// threads per processor (default 2) and the most seconds to run (default 900, the longest a test
// that uses it may take). It also ends when the process that started it ends, so that a test that
// dies leaves no load behind.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/prctl.h>

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);

    const unsigned perProcessor = argc > 1 ? unsigned(std::atoi(argv[1])) : 2;
    const int maxSeconds = argc > 2 ? std::atoi(argv[2]) : 900;
    const unsigned count = std::max(1u, std::thread::hardware_concurrency()) * std::max(1u, perProcessor);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) {
        threads.emplace_back([] {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(std::max(1, maxSeconds)));
    std::_Exit(0);
}
