#include "services/recognition/LegacyModelMigration.h"

#include "log/LogFile.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A rename cannot cross file systems; then the folder is copied and the original removed, and a
// failed copy is undone so that nothing half-moved is left behind.
std::error_code moveFolder(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link)
        return error;

    error.clear();
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return error;
    }
    std::error_code ignored;
    fs::remove_all(from, ignored);
    return {};
}

}  // namespace

void migrateLegacyModels(const QString& oldFolder, const QString& newFolder)
{
    const fs::path from(oldFolder.toStdString());
    const fs::path to(newFolder.toStdString());
    std::error_code error;
    if (!fs::exists(from, error) || fs::exists(fs::symlink_status(to, error)))
        return;

    error = moveFolder(from, to);
    if (error) {
        logToFile(QStringLiteral("Model migration failed (will re-download to App Support): ")
                  + QString::fromStdString(error.message()));
        return;
    }
    logToFile(QStringLiteral("Migrated Whisper models: Documents/huggingface → App Support"));
}
