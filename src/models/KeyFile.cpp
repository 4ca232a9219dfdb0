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
        if (read.otherOwner)
            logOnce(QStringLiteral("Key file ") + file + QStringLiteral(" is open to other users (mode ") + mode +
                    QStringLiteral(") but belongs to another user; its mode is left as it is"));
        else if (read.behindLink)
            logOnce(QStringLiteral("Key file ") + file + QStringLiteral(" is a symbolic link to a file open to other "
                                                                         "users (mode ") +
                    mode + QStringLiteral("); its mode is left as it is"));
        else if (read.restricted)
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

// The file's lines, split at line ends (LF, CR LF or CR) and decoded one by one, so that a line
// that is not UTF-8 costs only itself; it is skipped with its number (never its content: it may
// hold a key).
QString decodeLines(const QString& file, const QByteArray& bytes)
{
    QStringList lines;
    qsizetype number = 0;
    qsizetype start = 0;
    while (start <= bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes.at(end) != '\n' && bytes.at(end) != '\r')
            ++end;
        ++number;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder(QByteArrayView(bytes).sliced(start, end - start));
        if (decoder.hasError())
            logOnce(QStringLiteral("Key file ") + file +
                    QStringLiteral(": line %1 is not valid UTF-8 and was skipped").arg(number));
        else
            lines << line;
        start = end + (bytes.mid(end, 2) == "\r\n" ? 2 : 1);
    }
    return lines.join(u'\n');
}

// A value wrapped in one matching pair of double or single quotes is meant without them, as
// every reader of such files takes it; nothing inside is unescaped.
QString unquoted(const QString& value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

}  // namespace

namespace KeyFile {

QString path()
{
    const QString home = XdgPlaces::home();
    const QString current = home + QStringLiteral("/.config/murmora/.env");
    if (QFile::exists(current))
        return current;
    const QString legacy = home + QStringLiteral("/.config/tessaly/.env");
    if (const std::optional<QString> broken = PrivateFiles::brokenLink(current))
        logOnce(QStringLiteral("Key file ") + current + QStringLiteral(" not read (") + *broken +
                QStringLiteral("); ") + legacy + QStringLiteral(" is consulted instead"));
    return legacy;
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
            return unquoted(line.mid(prefix.size()));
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
    return lookUp(decodeLines(file, read.bytes), keyName);
}

}  // namespace KeyFile
