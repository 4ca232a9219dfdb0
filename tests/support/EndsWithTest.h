#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// A program a test starts ends when the test process ends, however it ends: a test killed by its
// time-out or by an abort would otherwise leave its program running, holding the session's D-Bus
// name, the display's grabs or the processors, and the next test would fail on that instead.
inline void endWithTest(QProcess& process)
{
    const pid_t test = ::getpid();
    process.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended between the fork and the line above.
        if (::getppid() != test)
            ::_exit(127);
    });
}
