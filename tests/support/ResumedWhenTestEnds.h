#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// A session's process (its keyring, its sound server) that a test stops with SIGSTOP, as a hung
// daemon is, is resumed when the object goes and, failing that, when the test process ends,
// however it ends: a test killed by its time-out would otherwise leave the daemon stopped for
// every later test. The resumer is a process of its own that waits for a pipe only the test holds
// open. It is not the test's child, nor in its session: a time-out kills the test's children
// and its process group along with it.
class ResumedWhenTestEnds
{
public:
    explicit ResumedWhenTestEnds(pid_t pid)
        : m_pid(pid)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return;
        const pid_t middle = ::fork();
        if (middle == 0) {
            // Only async-signal-safe calls from here: the test has other threads.
            if (::fork() != 0)
                ::_exit(0);
            ::setsid();
            ::close(ends[1]);
            // Other descriptors of the test (another resumer's pipe among them) are not kept open.
            ::close_range(3, unsigned(ends[0]) - 1, 0);
            ::close_range(unsigned(ends[0]) + 1, ~0U, 0);
            char byte;
            while (::read(ends[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::kill(pid, SIGCONT);
            ::_exit(0);
        }
        ::close(ends[0]);
        if (middle < 0) {
            ::close(ends[1]);
            return;
        }
        ::waitpid(middle, nullptr, 0);
        m_release = ends[1];
    }
    ~ResumedWhenTestEnds()
    {
        ::kill(m_pid, SIGCONT);
        if (m_release >= 0)
            ::close(m_release);
    }
    ResumedWhenTestEnds(const ResumedWhenTestEnds&) = delete;
    ResumedWhenTestEnds& operator=(const ResumedWhenTestEnds&) = delete;

    // Whether the resumer runs; stop the process only then.
    bool guarding() const { return m_release >= 0; }

private:
    pid_t m_pid;
    int m_release = -1;
};
