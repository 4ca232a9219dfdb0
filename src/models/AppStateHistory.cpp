#include "models/AppState.h"

#include "log/LogFile.h"
#include "models/HistoryFormat.h"
#include "platform/Pasteboard.h"
#include "platform/UserDefaults.h"
#include "services/desktop/AutoTypeService.h"
#include "services/text/UnicodeText.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>

namespace {

const QString historyKey = QStringLiteral("transcriptionHistory");
constexpr qsizetype storedHistoryLimit = 100;

// The stored value as bytes when the history format cannot read all of it, so that it can be kept
// before a save replaces it. None when there is nothing to keep.
std::optional<QByteArray> undecodableStoredHistory(const UserDefaults& defaults)
{
    const std::optional<UserDefaults::Value> stored = defaults.value(historyKey);
    if (!stored)
        return defaults.unreadableEntry(historyKey);  // an entry the store itself could not read
    if (const QByteArray* data = std::get_if<QByteArray>(&*stored)) {
        // Also a list of which only some records are read: the others are kept with it.
        QList<HistoryFormat::UnreadableRecord> unreadable;
        return HistoryFormat::decode(*data, &unreadable) && unreadable.isEmpty() ? std::nullopt
                                                                                 : std::optional<QByteArray>(*data);
    }
    if (const QString* text = std::get_if<QString>(&*stored))
        return text->toUtf8();
    return QByteArrayLiteral("(a stored value that is not text)");
}

// Writes the bytes to a new dated file beside the settings file; gives its name, or none on failure.
std::optional<QString> keepBesideSettings(const UserDefaults& defaults, const QByteArray& bytes)
{
    const QDir folder = QFileInfo(defaults.filePath()).dir();
    if (!folder.mkpath(QStringLiteral(".")))
        return std::nullopt;
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = QStringLiteral("transcriptionHistory-unreadable-%1.json").arg(stamp);
    for (int n = 2; folder.exists(name); ++n)
        name = QStringLiteral("transcriptionHistory-unreadable-%1-%2.json").arg(stamp).arg(n);
    QSaveFile file(folder.filePath(name));
    // Dictated text: the copy is the owner's alone, like the settings file.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit())
        return std::nullopt;
    return name;
}

// One line for all the records left out, naming each by its place (the first few, should a
// hand-edited list hold many).
QString unreadableRecordsLine(const QList<HistoryFormat::UnreadableRecord>& unreadable, qsizetype stored)
{
    constexpr qsizetype named = 10;
    QStringList records;
    for (const HistoryFormat::UnreadableRecord& record : unreadable.first(std::min(unreadable.size(), named)))
        records << QStringLiteral("record %1 (%2)").arg(record.position).arg(record.reason);
    if (unreadable.size() > named)
        records << QStringLiteral("%1 more").arg(unreadable.size() - named);
    return QStringLiteral("History: left out %1 of %2 stored records, which could not be read: %3; the "
                          "stored list is kept aside before the next save")
        .arg(unreadable.size())
        .arg(stored)
        .arg(records.join(QStringLiteral(", ")));
}

}  // namespace

void AppState::loadHistory()
{
    const std::optional<QByteArray> data = m_defaults.dataValue(historyKey);
    if (!data)
        return;
    QList<HistoryFormat::UnreadableRecord> unreadable;
    std::optional<QList<TranscriptionEntry>> entries = HistoryFormat::decode(*data, &unreadable);
    if (!entries)
        return;
    if (!unreadable.isEmpty())
        logToFile(unreadableRecordsLine(unreadable, entries->size() + unreadable.size()));
    // Readers live on the main thread; publish the list there and wait for it.
    onMainThread([this, &entries] { setTranscriptionHistory(*entries); });
}

void AppState::saveHistory()
{
    // A stored history this program cannot read is kept in a file of its own before it is
    // replaced, so that nothing the user had is lost.
    if (const std::optional<QByteArray> unreadable = undecodableStoredHistory(m_defaults)) {
        const std::optional<QString> kept = keepBesideSettings(m_defaults, *unreadable);
        if (!kept) {
            logToFile(QStringLiteral("History: stored history could not be read and could not be kept aside — "
                                     "not saving over it"));
            return;
        }
        logToFile(QStringLiteral("History: stored history could not be read in full — kept as ") + *kept +
                  QStringLiteral(" before saving"));
    }
    m_defaults.set(historyKey, HistoryFormat::encode(m_transcriptionHistory.first(
                                   std::min(m_transcriptionHistory.size(), storedHistoryLimit))));
}

void AppState::clearHistory()
{
    setTranscriptionHistory({});
    m_defaults.remove(historyKey);
}

void AppState::repasteLastDictation()
{
    if (m_transcriptionHistory.isEmpty()) {
        logToFile(QStringLiteral("Re-paste ignored — history is empty"));
        return;
    }
    const QString text = m_transcriptionHistory.first().cleanedText;
    // The paste saves and gives back the user's clipboard; putting the text there first would
    // make it the clipboard given back.
    if (AutoTypeService* autoType = autoTypeService()) {
        autoType->pasteText(text);
    } else {
        m_pasteboard.clearContents();
        m_pasteboard.setString(text);
    }
    logToFile(QStringLiteral("Re-pasted last dictation (%1 chars)").arg(graphemeCount(text)));
}
