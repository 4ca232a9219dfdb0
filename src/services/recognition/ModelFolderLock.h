#pragma once

#include <QLockFile>
#include <QString>

#include <memory>
#include <mutex>

// Holds a variant folder for writing: one writer at a time, across the threads of this process
// (a mutex per folder) and across processes (a lock file beside the folder, "<folder>.lock").
// The constructor waits until the folder is free.
class ModelFolderLock
{
public:
    explicit ModelFolderLock(const QString& folder);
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
