#include "platform/UserDefaults.h"

#include "platform/PrivateFiles.h"
#include "platform/XdgPlaces.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// On disk every value is {"type": ..., "value": ...}; data is base64, dates are ISO 8601 in UTC
// with milliseconds, integers are strings so that 64-bit values survive JSON's doubles.
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");

// Far above any real store (the history it holds is capped at a hundred dictations, a few MB at
// most), and a bound on what start-up reads into memory.
constexpr qint64 fileSizeLimit = 64 * 1024 * 1024;

QJsonObject encode(const UserDefaults::Value& value)
{
    QJsonObject object;
    std::visit(
        [&object](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                object[kType] = QStringLiteral("bool");
                object[kValue] = v;
            } else if constexpr (std::is_same_v<T, qint64>) {
                object[kType] = QStringLiteral("integer");
                object[kValue] = QString::number(v);
            } else if constexpr (std::is_same_v<T, double>) {
                object[kType] = QStringLiteral("double");
                object[kValue] = v;
            } else if constexpr (std::is_same_v<T, QString>) {
                object[kType] = QStringLiteral("string");
                object[kValue] = v;
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                object[kType] = QStringLiteral("data");
                object[kValue] = QString::fromLatin1(v.toBase64());
            } else {
                object[kType] = QStringLiteral("date");
                object[kValue] = v.toUTC().toString(Qt::ISODateWithMs);
            }
        },
        value);
    return object;
}

std::optional<UserDefaults::Value> decode(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    const QString type = object.value(kType).toString();
    const QJsonValue value = object.value(kValue);
    if (type == QLatin1String("bool") && value.isBool())
        return value.toBool();
    if (type == QLatin1String("integer") && value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok);
        if (ok)
            return number;
    }
    if (type == QLatin1String("double") && value.isDouble())
        return value.toDouble();
    if (type == QLatin1String("string") && value.isString())
        return value.toString();
    if (type == QLatin1String("data") && value.isString()) {
        auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return *decoded;
    }
    if (type == QLatin1String("date") && value.isString()) {
        const QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (date.isValid())
            return date;
    }
    return std::nullopt;
}

template <typename T>
std::optional<T> typed(const std::optional<UserDefaults::Value>& value)
{
    if (value && std::holds_alternative<T>(*value))
        return std::get<T>(*value);
    return std::nullopt;
}

UserDefaults::DiagnosticSink& standardDiagnostics()
{
    static UserDefaults::DiagnosticSink sink;
    return sink;
}

}  // namespace

UserDefaults::UserDefaults(QString filePath, DiagnosticSink diagnostics)
    : m_filePath(std::move(filePath))
    , m_diagnostics(std::move(diagnostics))
{
    load();
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults store = [] {
        // The program's own folder; the shared one above it is the user's business.
        PrivateFiles::restrictToOwner(XdgPlaces::appConfigDir());
        return UserDefaults(XdgPlaces::appConfigDir() + QStringLiteral("/settings.json"), standardDiagnostics());
    }();
    return store;
}

void UserDefaults::setStandardDiagnostics(DiagnosticSink diagnostics)
{
    standardDiagnostics() = std::move(diagnostics);
}

void UserDefaults::load()
{
    // Only a regular file of a sane size is read: a FIFO or a device in its place would hold
    // start-up for good. An earlier run's file open to other users becomes the owner's.
    const PrivateFiles::ReadResult file = PrivateFiles::readRegularFile(m_filePath, fileSizeLimit, true);
    using Outcome = PrivateFiles::ReadResult::Outcome;
    if (file.outcome == Outcome::missing)
        return;
    QString reason = file.reason;
    if (file.outcome == Outcome::read) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            const QJsonObject root = document.object();
            for (auto it = root.begin(); it != root.end(); ++it) {
                // A single value of an unknown shape is not read, but it is kept; the rest of the
                // store stays usable.
                if (auto value = decode(it.value()))
                    m_values.insert(it.key(), *value);
                else
                    m_unreadable.insert(it.key(), it.value());
            }
            return;
        }
        reason = error.error == QJsonParseError::NoError ? QStringLiteral("not a JSON object") : error.errorString();
    }

    // Whatever could not be read (also a file that cannot be opened, one that is no regular file,
    // or a link that leads nowhere, which no save could write through) is moved aside, never
    // opened again nor deleted, so that the next save does not replace what it holds.
    const PrivateFiles::MoveResult aside = PrivateFiles::moveAside(m_filePath, QStringLiteral("unreadable"));
    if (m_diagnostics) {
        m_diagnostics(!aside.newPath.isEmpty()
                          ? QStringLiteral("Settings file could not be read (") + reason + QStringLiteral("); kept as ")
                                + aside.newPath + QStringLiteral(", starting with empty settings")
                          : QStringLiteral("Settings file could not be read (") + reason
                                + QStringLiteral(") or moved aside: ") + m_filePath);
    }
}

void UserDefaults::saveLocked()
{
    QJsonObject root = m_unreadable;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it)
        root.insert(it.key(), encode(it.value()));
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    // As the super-user, a link to another user's file would hand that user's file over to root.
    const std::optional<uid_t> linkedOwner = PrivateFiles::linkTargetOwner(m_filePath);
    if (linkedOwner && *linkedOwner != ::geteuid()) {
        reportSave(QStringLiteral("it is a symbolic link to a file of another user, which is not replaced"));
        return;
    }
    PrivateFiles::makeFolders(QFileInfo(m_filePath).absolutePath());
    // The new file goes to a temporary file beside the old one and takes its place only once
    // every byte has reached the disk. QSaveFile buffers the bytes and does not treat a failed
    // final write or sync as a failure, so both are checked here: otherwise a full disk would
    // put an empty file in place of the settings.
    QSaveFile file(m_filePath);
    QString failure;
    if (!file.open(QIODevice::WriteOnly)) {
        failure = file.errorString();
    } else if (!linkedOwner && ::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        // The store holds the dictated history: the new file is the owner's alone, whatever the
        // umask or the mode of the file it replaces (which QSaveFile would otherwise copy). The
        // file behind a link of the user's own keeps its mode: the link says where it lives, and
        // its mode is not the program's to change.
        failure = QString::fromLocal8Bit(std::strerror(errno));
    } else if (file.write(bytes) != bytes.size() || !file.flush()) {
        failure = file.errorString();
    } else if (::fsync(file.handle()) != 0) {
        failure = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!file.commit()) {
        failure = file.errorString();
    }
    if (!failure.isEmpty())
        file.cancelWriting();
    reportSave(failure);
}

void UserDefaults::reportSave(const QString& failure)
{
    m_unsaved = !failure.isEmpty();
    // A save that keeps failing for the same reason is said once, not at every change.
    if (m_unsaved && failure != m_lastFailure && m_diagnostics) {
        m_diagnostics(QStringLiteral("Settings file could not be saved: ") + m_filePath + QStringLiteral(" (")
                      + failure + QStringLiteral("); the change is kept until a save succeeds"));
    }
    m_lastFailure = failure;
}

std::optional<UserDefaults::Value> UserDefaults::value(const QString& key) const
{
    std::lock_guard guard(m_mutex);
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    return *it;
}

std::optional<QByteArray> UserDefaults::unreadableEntry(const QString& key) const
{
    std::lock_guard guard(m_mutex);
    const auto it = m_unreadable.constFind(key);
    if (it == m_unreadable.constEnd())
        return std::nullopt;
    if (it->isObject())
        return QJsonDocument(it->toObject()).toJson(QJsonDocument::Compact);
    if (it->isArray())
        return QJsonDocument(it->toArray()).toJson(QJsonDocument::Compact);
    // A bare JSON value: its text is that of a one-element array without the brackets.
    return QJsonDocument(QJsonArray{*it}).toJson(QJsonDocument::Compact).chopped(1).mid(1);
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard guard(m_mutex);
    return m_values.contains(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const { return typed<bool>(value(key)); }
std::optional<qint64> UserDefaults::integerValue(const QString& key) const { return typed<qint64>(value(key)); }
std::optional<QString> UserDefaults::stringValue(const QString& key) const { return typed<QString>(value(key)); }
std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const { return typed<QByteArray>(value(key)); }
std::optional<QDateTime> UserDefaults::dateValue(const QString& key) const { return typed<QDateTime>(value(key)); }

std::optional<double> UserDefaults::numberValue(const QString& key) const
{
    const auto stored = value(key);
    if (auto integer = typed<qint64>(stored))
        return static_cast<double>(*integer);
    return typed<double>(stored);
}

void UserDefaults::set(const QString& key, const Value& value)
{
    std::lock_guard guard(m_mutex);
    m_values.insert(key, value);
    m_unreadable.remove(key);
    saveLocked();
}

void UserDefaults::flush()
{
    std::lock_guard guard(m_mutex);
    if (m_unsaved)
        saveLocked();
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard guard(m_mutex);
    const bool unreadable = m_unreadable.contains(key);
    m_unreadable.remove(key);
    if (m_values.remove(key) > 0 || unreadable)
        saveLocked();
}
