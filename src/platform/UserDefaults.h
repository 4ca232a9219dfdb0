#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <variant>

// The program's user-defaults store: a typed key-value store kept in one JSON file.
//
// Each value keeps its type (Boolean, integer, double, string, data, date), so a reader can tell
// a Boolean from a string that merely says "true". Every change is written to disk at once and
// atomically: the file is replaced only by a complete new file that has reached the disk, so a
// crash or a full disk never leaves a half-written or empty one. A save that fails leaves the
// file as it was, sends one line with the path and the reason to the diagnostics sink (once for a
// run of saves that fail alike), and is made again, with every change since, by the next change
// or by flush(). A save through a symbolic link to another user's file is refused. Safe for use
// from several threads.
class UserDefaults
{
public:
    using Value = std::variant<bool, qint64, double, QString, QByteArray, QDateTime>;
    using DiagnosticSink = std::function<void(const QString&)>;

    // Opens (or starts) the store kept at filePath. A file that cannot be parsed, cannot be
    // opened, is no regular file (a symbolic link to one is fine, one that leads nowhere is not) or
    // is larger than 64 MiB is moved aside to "<file>.unreadable-<UTC time>" (never deleted), the
    // store starts empty and the sink receives one line saying so. The file and any folder the
    // store creates are the owner's alone (0600, 0700); a file of the user's own found open to
    // others is closed on opening. A file behind a symbolic link keeps its mode.
    explicit UserDefaults(QString filePath, DiagnosticSink diagnostics = {});

    // The program's store, $XDG_CONFIG_HOME/Murmora/settings.json, opened on first use, which also
    // closes the program's folder to other users.
    static UserDefaults& standard();
    // Diagnostics of the standard store go here; set it before the first use of standard().
    static void setStandardDiagnostics(DiagnosticSink diagnostics);

    std::optional<Value> value(const QString& key) const;
    bool contains(const QString& key) const;
    // The entry of the key as the file held it (compact JSON) when its shape could not be read,
    // so that its owner can keep a copy before replacing it. None for a readable or absent key.
    std::optional<QByteArray> unreadableEntry(const QString& key) const;

    // Typed reads: none when the key is absent or holds a value of another type.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    // A number of either kind (integer or double), as a double.
    std::optional<double> numberValue(const QString& key) const;

    void set(const QString& key, const Value& value);
    void remove(const QString& key);
    // Writes the store now when a save has failed since the last one that succeeded; the program
    // calls it on its way out, so that a change made while the disk was full is not lost.
    void flush();

    QString filePath() const { return m_filePath; }

private:
    void load();
    void saveLocked();
    // Records the outcome of a save: an empty failure is a success.
    void reportSave(const QString& failure);

    const QString m_filePath;
    const DiagnosticSink m_diagnostics;
    mutable std::mutex m_mutex;
    QHash<QString, Value> m_values;
    // Entries of the file in a shape this store cannot read (a hand edit, a newer program): never
    // read, but written back unchanged until their key is set or removed.
    QJsonObject m_unreadable;
    // The last save failed: the file is older than the store.
    bool m_unsaved = false;
    QString m_lastFailure;  // why the last save failed; empty after a success
};
