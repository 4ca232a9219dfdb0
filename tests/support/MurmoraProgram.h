#pragma once

#include "EndsWithTest.h"
#include "LogMessages.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

// Keeps the event loop running until `done` holds or the time is up; tells which.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    return true;
}

// The built program run as a user would run it, in the current desktop session but with folders
// of its own: a fresh home, XDG config, data, state and cache, so that its settings, log, models
// and history belong to this run only. The settings are written before the start; the log is read
// from the program's own file.
class MurmoraProgram
{
public:
    explicit MurmoraProgram(QString binary)
        : m_binary(std::move(binary))
    {
        for (const char* folder : {"config/Murmora", "state", "data", "cache"})
            QDir().mkpath(m_root.filePath(QLatin1String(folder)));
        // Every dictation test starts after the first-run window.
        setSetting(QStringLiteral("hasCompletedOnboarding"), true);
    }
    ~MurmoraProgram() { stop(); }
    MurmoraProgram(const MurmoraProgram&) = delete;
    MurmoraProgram& operator=(const MurmoraProgram&) = delete;

    QString root() const { return m_root.path(); }
    QString settingsPath() const { return m_root.filePath(QStringLiteral("config/Murmora/settings.json")); }
    QString logPath() const { return m_root.filePath(QStringLiteral("state/Murmora/debug.log")); }
    QString dataPath() const { return m_root.filePath(QStringLiteral("data/Murmora")); }

    // Written straight into the settings file; call while the program is not running.
    void setSetting(const QString& key, const UserDefaults::Value& value)
    {
        UserDefaults(settingsPath()).set(key, value);
    }
    // The stored value as the program left it (read afresh each time).
    std::optional<UserDefaults::Value> setting(const QString& key) const
    {
        return UserDefaults(settingsPath()).value(key);
    }

    // An environment variable for the next start (the backend's address and key are read there).
    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }

    // Under AddressSanitizer the program checks its own leaks at its end, which takes seconds on a
    // loaded machine and is no part of its quit: a program whose quit is timed starts without that
    // check, every other start keeps it.
    void leaveOutLeakCheckAtExit()
    {
#ifdef __SANITIZE_ADDRESS__
        setEnvironment(QStringLiteral("ASAN_OPTIONS"),
                       qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":detect_leaks=0"));
#endif
    }

    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(m_environment);
        environment.insert(QStringLiteral("HOME"), root());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_root.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_root.filePath(QStringLiteral("cache")));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_output.clear();
        QObject::disconnect(m_outputConnection);
        m_outputConnection = QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                                              [this] { m_output += m_process.readAllStandardOutput(); });
        endWithTest(m_process);
        m_process.start(m_binary, {});
        return m_process.waitForStarted(10000);
    }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }

    // Ends the program as a desktop session does (SIGTERM); true when it ended cleanly.
    bool stop()
    {
        if (!isRunning())
            return true;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!waitUntil([this] { return !isRunning(); }, 20000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // A SIGTERM quit as the kernel saw it: from the signal to the program's exit (its main thread's
    // end, when the process ends all its threads: a busy machine may take a while to run each one
    // once more to end it), and how much of that the main thread spent ready to run but waiting
    // for a processor (its run queue delay, /proc/<pid>/schedstat), which is the machine's share
    // of the time, not the program's.
    struct Quit
    {
        bool clean = false;
        qint64 ms = 0;
        qint64 waitedForProcessorMs = 0;
        // Each thread's name, state and kernel wait channel 1.5 s into a quit still under way.
        QString threadsWhenLate;
        // The time the program itself took: what its 2 s promise is about.
        qint64 programMs() const { return ms - waitedForProcessorMs; }
    };
    Quit quit()
    {
        Quit quit;
        if (!isRunning())
            return quit;
        const auto pid = static_cast<pid_t>(m_process.processId());
        const int exited = int(::syscall(SYS_pidfd_open, pid, 0));
        if (exited < 0)
            return quit;
        const auto runDelayNs = [pid]() -> std::optional<qint64> {
            QFile schedstat(QStringLiteral("/proc/%1/schedstat").arg(pid));
            if (!schedstat.open(QIODevice::ReadOnly))
                return std::nullopt;
            const QList<QByteArray> fields = schedstat.readAll().split(' ');
            return fields.size() >= 2 ? std::optional<qint64>(fields.at(1).toLongLong()) : std::nullopt;
        };
        const qint64 delayBefore = runDelayNs().value_or(0);
        std::atomic<qint64> delayAtExit = delayBefore;
        std::atomic<qint64> exitedAfter = -1;
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        ::kill(pid, SIGTERM);
        // Its own thread sees the exit at once; this one keeps its event loop running meanwhile.
        const auto mainThreadEnded = [pid] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return true;
            const QByteArray fields = stat.readAll();
            const qsizetype state = fields.lastIndexOf(')') + 2;
            return state >= fields.size() || fields.at(state) == 'Z' || fields.at(state) == 'X';
        };
        std::thread watcher([&] {
            pollfd ended{exited, POLLIN, 0};
            while (::poll(&ended, 1, 5) == 0 && sinceSignal.elapsed() < 20000) {
                if (mainThreadEnded())
                    break;
                if (const std::optional<qint64> delay = runDelayNs())
                    delayAtExit = *delay;
                if (quit.threadsWhenLate.isEmpty() && sinceSignal.elapsed() > 1500)
                    quit.threadsWhenLate = threadStates(pid);
            }
            exitedAfter = sinceSignal.elapsed();
        });
        const bool ended = waitUntil([&] { return exitedAfter >= 0 && !isRunning(); }, 25000);
        watcher.join();
        ::close(exited);
        quit.ms = exitedAfter;
        quit.waitedForProcessorMs = (delayAtExit - delayBefore) / 1000000;
        if (!ended) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return quit;
        }
        quit.clean = m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        return quit;
    }

    // One line per thread of the process: its name, its state and where in the kernel it waits.
    static QString threadStates(pid_t pid)
    {
        const auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        };
        QString lines;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        for (const QString& thread : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString stat = read(tasks + QLatin1Char('/') + thread + QStringLiteral("/stat"));
            const QString state = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2, 1);
            lines += read(tasks + QLatin1Char('/') + thread + QStringLiteral("/comm")) + QLatin1Char(' ') + state
                     + QLatin1Char(' ') + read(tasks + QLatin1Char('/') + thread + QStringLiteral("/wchan"))
                     + QLatin1Char('\n');
        }
        return lines;
    }

    // What the program wrote to standard output and error so far.
    QString output() const { return QString::fromUtf8(m_output); }

    // The log's messages, time stamps cut off; continuation lines joined to their message.
    QStringList logLines() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return logMessages(QString::fromUtf8(file.readAll()));
    }
    QStringList logLinesStartingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& line : logLines())
            if (line.startsWith(prefix))
                found << line;
        return found;
    }
    int logCount(const QString& prefix) const { return int(logLinesStartingWith(prefix).size()); }

    // Waits until the log holds `count` messages starting with `prefix`; gives the last of them.
    std::optional<QString> waitForLog(const QString& prefix, int timeoutMs, int count = 1) const
    {
        if (!waitUntil([&] { return logCount(prefix) >= count || !isRunning(); }, timeoutMs))
            return std::nullopt;
        const QStringList found = logLinesStartingWith(prefix);
        if (found.size() < count)
            return std::nullopt;
        return found.at(count - 1);
    }

    // The log and the output, for a failure message.
    QString diagnostics() const
    {
        return QStringLiteral("--- log ---\n") + logLines().join(QLatin1Char('\n')) + QStringLiteral("\n--- output ---\n")
               + output();
    }

private:
    QString m_binary;
    QProcessEnvironment m_environment;
    QTemporaryDir m_root;
    QProcess m_process;
    QByteArray m_output;
    QMetaObject::Connection m_outputConnection;
};
