#pragma once

#include "ResumedWhenTestEnds.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The headless session's own sound server (scripts/headless-session.sh), never another session's:
// stopping it as a hung server is, and unplugging its virtual microphone.
namespace session_sound {

inline QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The server's PID as the session script recorded it; 0 outside a session.
inline pid_t serverPid()
{
    QFile pids(qEnvironmentVariable("HEADLESS_STATE_DIR") + QStringLiteral("/pids"));
    if (!pids.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : pids.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2 || fields.first() != "pulseaudio")
            continue;
        QFile command(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(fields.last())));
        if (command.open(QIODevice::ReadOnly) && command.readAll().trimmed() == "pulseaudio")
            return pid_t(fields.last().toInt());
    }
    return 0;
}

// Stops the server (SIGSTOP) for the life of the object. It resumes at the latest after `ceiling`,
// so that a caller that waits for it without limit comes back and is measured instead of hanging,
// and when the test process ends, however it ends.
class StoppedServer
{
public:
    StoppedServer(pid_t pid, std::chrono::milliseconds ceiling) : m_pid(pid), m_resumedWhenTestEnds(pid)
    {
        ::kill(m_pid, SIGSTOP);
        m_resumer = std::thread([this, ceiling] {
            std::unique_lock guard(m_mutex);
            m_wake.wait_for(guard, ceiling, [this] { return m_ended; });
            ::kill(m_pid, SIGCONT);
        });
    }
    ~StoppedServer()
    {
        {
            std::lock_guard guard(m_mutex);
            m_ended = true;
        }
        m_wake.notify_all();
        m_resumer.join();
    }
    StoppedServer(const StoppedServer&) = delete;
    StoppedServer& operator=(const StoppedServer&) = delete;

private:
    pid_t m_pid;
    ResumedWhenTestEnds m_resumedWhenTestEnds;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ended = false;
    std::thread m_resumer;
};

// The session's virtual microphone unloaded for the life of the object, as when the only
// microphone is unplugged; only the monitors of the outputs are left.
class UnpluggedMicrophone
{
public:
    UnpluggedMicrophone()
    {
        const QString source = qEnvironmentVariable("HEADLESS_MIC_SOURCE");
        for (const QString& line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")})
                                       .split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() >= 3 && fields.at(2).split(QLatin1Char(' ')).contains(QStringLiteral("source_name=") + source)) {
                m_module = fields.at(1);
                m_arguments = fields.at(2);
                pactl({QStringLiteral("unload-module"), fields.at(0)});
                return;
            }
        }
    }
    ~UnpluggedMicrophone()
    {
        if (m_module.isEmpty())
            return;
        QStringList load{QStringLiteral("load-module"), m_module};
        load << m_arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        pactl(load);
        pactl({QStringLiteral("set-default-source"), qEnvironmentVariable("HEADLESS_MIC_SOURCE")});
    }
    UnpluggedMicrophone(const UnpluggedMicrophone&) = delete;
    UnpluggedMicrophone& operator=(const UnpluggedMicrophone&) = delete;

    bool unplugged() const { return !m_module.isEmpty(); }
    // The output whose monitor the server now records by default.
    static QString monitoredOutput()
    {
        QString source = pactl({QStringLiteral("get-default-source")});
        return source.endsWith(QStringLiteral(".monitor")) ? source.chopped(8) : QString();
    }

private:
    QString m_module;
    QString m_arguments;
};

}  // namespace session_sound
