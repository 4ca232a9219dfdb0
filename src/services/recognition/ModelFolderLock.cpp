#include "services/recognition/ModelFolderLock.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>

#include <map>

namespace {

std::shared_ptr<std::mutex> mutexFor(const QString& folder)
{
    static std::mutex registryLock;
    static std::map<QString, std::weak_ptr<std::mutex>> registry;
    std::lock_guard guard(registryLock);
    std::weak_ptr<std::mutex>& slot = registry[folder];
    std::shared_ptr<std::mutex> mutex = slot.lock();
    if (!mutex) {
        mutex = std::make_shared<std::mutex>();
        slot = mutex;
    }
    return mutex;
}

QString canonicalKey(const QString& folder) { return QDir::cleanPath(QFileInfo(folder).absoluteFilePath()); }

}  // namespace

ModelFolderLock::ModelFolderLock(const QString& folder)
    : m_mutex(mutexFor(canonicalKey(folder)))
    , m_guard(*m_mutex)
    , m_lockFile(canonicalKey(folder) + QStringLiteral(".lock"))
{
    // A download can run for many minutes: only a lock whose owner has died is stale.
    m_lockFile.setStaleLockTime(0);
    PrivateFiles::makeFolders(QFileInfo(m_lockFile.fileName()).absolutePath());
    m_fileLocked = m_lockFile.lock();
    // Made under the process's umask; the store's files are its user's alone.
    if (m_fileLocked)
        PrivateFiles::restrictToOwner(m_lockFile.fileName());
}

ModelFolderLock::~ModelFolderLock()
{
    if (m_fileLocked)
        m_lockFile.unlock();
}
