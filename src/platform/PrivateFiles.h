#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

// The program's files hold dictated text, an e-mail address and API keys: the files and folders
// it creates are its user's alone, and what it reads back is read without trusting what it finds
// in their place (another user's FIFO, a device, a huge file).
namespace PrivateFiles {

// Creates the folder and every missing folder above it with mode 0700, as the XDG base-directory
// rules ask; folders that exist are left as they are. True when the folder is there afterwards.
bool makeFolders(const QString& path);

// Takes the group and other permission bits off an existing regular file or folder, so that an
// earlier run's file becomes the owner's. The change is made on a handle opened without following
// links: a symbolic link, and whatever it leads to, is left alone, as is anything else, a path
// that is not there, and one that another user owns. Call it only on the program's own folders
// and files, never on a shared parent such as ~/.config.
void restrictToOwner(const QString& path);

struct ReadResult
{
    enum class Outcome { read, missing, brokenLink, notRegular, tooLarge, failed };
    Outcome outcome = Outcome::failed;
    QByteArray bytes;  // the whole file, when read
    QString reason;    // for a file that was there but not read: why, in a few words
    // The permission bits the file had when it held group or other bits and restrictToOwner was
    // asked for; 0 otherwise. `restricted` tells whether taking them off succeeded; they are not
    // tried on a file of another user (`otherOwner`) nor on one reached through a symbolic link
    // (`behindLink`).
    unsigned openBits = 0;
    bool restricted = false;
    bool otherOwner = false;
    bool behindLink = false;
};

// Reads a regular file (a symbolic link to one included) of at most maxBytes. The file is opened
// without blocking and checked on the open handle, so a FIFO or device put in its place, even
// between a check and the open, is never read from nor waited on. With restrictToOwner, a file of
// the user's own open to group or others loses those bits on the same handle, also when it is too
// large to read; a file reached through a symbolic link keeps its mode. A symbolic link that
// leads nowhere is a brokenLink, not a missing file.
ReadResult readRegularFile(const QString& path, qint64 maxBytes, bool restrictToOwner = false);

// A file opened only as a regular file: never through a symbolic link in its place (O_NOFOLLOW),
// and without waiting on a FIFO or device found there (opened non-blocking, then checked on the
// open handle). For files whose place the program owns, such as the model store's.
class RegularFile
{
public:
    // flags as for open(2): the access mode, O_CREAT, O_APPEND, O_TRUNC. A file it creates gets
    // `mode` (a umask only takes bits away).
    static RegularFile open(const QString& path, int flags, unsigned mode = 0600);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    ~RegularFile();

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    // Why it is not open: the system's words, or "not a regular file".
    const QString& error() const { return m_error; }
    // Hands the descriptor over (to a QFile, say); this object no longer closes it.
    int release();

private:
    RegularFile() = default;
    Q_DISABLE_COPY(RegularFile)

    int m_fd = -1;
    QString m_error;
};

// When path is a symbolic link whose target cannot be reached: why, naming the target.
std::optional<QString> brokenLink(const QString& path);

// The owner of the file a symbolic link at path leads to; none when path is no such link.
std::optional<uid_t> linkTargetOwner(const QString& path);

// Renames whatever is at path (a symbolic link itself, never its target) to
// "<path>.<label>-<UTC time>", adding "-2", "-3", ... rather than replacing an earlier copy.
struct MoveResult
{
    QString newPath;  // empty when it could not be moved
    QString reason;   // why not
};
MoveResult moveAside(const QString& path, const QString& label);

}  // namespace PrivateFiles
