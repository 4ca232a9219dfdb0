#pragma once

#include "services/recognition/ModelStoreBusyError.h"

#include <QLockFile>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>

// Holds a variant folder for writing: one writer at a time, across the threads of this process
// (a mutex per folder) and across processes (a lock file beside the folder, "<folder>.lock", as
// QLockFile writes it: the process number, its program's name and the host's name, a line each).
//
// A lock file that no live process of this machine holds is stale, and is removed with one log
// line before the lock is taken: anything but a regular file (a link itself is removed, never
// what it points to), an empty file (what a power cut can leave), one that names no process, and
// one whose process has ended, now runs another program, ran before the last restart or on
// another machine. A lock that a live process holds is waited for up to `wait`; past it, the
// constructor throws ModelStoreBusyError.
class ModelFolderLock
{
public:
    // Long enough for another process to finish what it does under the lock (writing a manifest,
    // a last check); a download of its own takes minutes, and a load gives up on it and retries.
    static constexpr std::chrono::seconds kDefaultWait{10};

    explicit ModelFolderLock(const QString& folder, std::chrono::milliseconds wait = kDefaultWait);
    ~ModelFolderLock();

    // False when the lock file could not be created (for example a read-only store); the
    // in-process exclusion still holds.
    bool holdsLockFile() const { return m_fileLocked; }

private:
    Q_DISABLE_COPY(ModelFolderLock)

    std::shared_ptr<std::mutex> m_mutex;
    std::unique_lock<std::mutex> m_guard;
    QLockFile m_lockFile;
    bool m_fileLocked = false;
};
