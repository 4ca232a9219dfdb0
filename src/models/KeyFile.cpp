#include "models/KeyFile.h"

#include "log/LogFile.h"
#include "platform/PrivateFiles.h"
#include "platform/XdgPlaces.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <mutex>

namespace {

// A file of a few NAME=value lines; the bound leaves room for one shared with other tools.
constexpr qint64 fileSizeLimit = 64 * 1024;

// The key is read again at every resolution, so a file that stays unusable is reported once a run.
void logOnce(const QString& message)
{
    static std::mutex lock;
    static QSet<QString> said;
    {
        std::lock_guard guard(lock);
        if (said.contains(message))
            return;
        said.insert(message);
    }
    logToFile(message);
}

// Only a regular file is read (a FIFO in its place would hold the caller for good), and one that
// other users can read is closed to them: it holds API keys.
PrivateFiles::ReadResult readClosedToOthers(const QString& file)
{
    const PrivateFiles::ReadResult read = PrivateFiles::readRegularFile(file, fileSizeLimit, true);
    if (read.openBits != 0) {
        const QString mode = QString::number(read.openBits, 8).rightJustified(4, u'0');
        if (read.restricted)
            logToFile(QStringLiteral("Key file ") + file + QStringLiteral(" was open to other users (mode ") + mode +
                      QStringLiteral("); it is now readable by its owner only"));
        else
            logOnce(QStringLiteral("Key file ") + file + QStringLiteral(" is open to other users (mode ") + mode +
                    QStringLiteral(") and could not be closed to them"));
    }
    return read;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

}  // namespace

namespace KeyFile {

QString path()
{
    const QString home = XdgPlaces::home();
    const QString current = home + QStringLiteral("/.config/murmora/.env");
    if (QFile::exists(current))
        return current;
    return home + QStringLiteral("/.config/tessaly/.env");
}

QString lookUp(const QString& text, const QString& keyName)
{
    const QString prefix = keyName + u'=';
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text.at(end)))
            ++end;
        const QString line = text.mid(start, end - start).trimmed();
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
        start = end + 1;
    }
    return {};
}

void closeToOthers()
{
    readClosedToOthers(path());
}

QString readKey(const QString& keyName)
{
    const QString file = path();
    const PrivateFiles::ReadResult read = readClosedToOthers(file);
    using Outcome = PrivateFiles::ReadResult::Outcome;
    if (read.outcome == Outcome::missing)
        return {};
    if (read.outcome != Outcome::read) {
        logOnce(QStringLiteral("Key file ") + file + QStringLiteral(" not read (") + read.reason + u')');
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(read.bytes);
    if (decoder.hasError())
        return {};
    return lookUp(text, keyName);
}

}  // namespace KeyFile
