#include "models/HistoryFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the reference date of the format.
constexpr qint64 referenceDateOffsetSeconds = 978307200;

void appendString(QByteArray& out, const QString& text)
{
    out += '"';
    for (char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The shortest decimal form that reads back to the same double, never in exponent form.
void appendNumber(QByteArray& out, double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr - buffer);
}

double secondsSinceReferenceDate(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() / 1000.0 - referenceDateOffsetSeconds;
}

// Any time of the calendar's four-digit years is a dictation's time as stored, whatever the clock
// says now. Anything beyond them is a damaged number (1e300 would come back as a year of some 291
// million), not a time to show or to save back.
std::optional<QDateTime> representableTime(double seconds)
{
    static const double earliestMs = double(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch());
    static const double latestMs =
        double(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch());
    const double unixMs = std::round((seconds + referenceDateOffsetSeconds) * 1000.0);
    if (!(unixMs >= earliestMs && unixMs <= latestMs))  // also refuses an infinity
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unixMs), Qt::UTC);
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // Only the plain 36-character form (either letter case); QUuid would also take braces.
    if (text.size() != 36 || text.startsWith(u'{'))
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// One stored record, or none with `reason` saying what made it unreadable (never its content).
std::optional<TranscriptionEntry> readRecord(const QJsonValue& element, QString& reason)
{
    if (!element.isObject()) {
        reason = QStringLiteral("not an object");
        return std::nullopt;
    }
    const QJsonObject object = element.toObject();
    for (const char* text : {"id", "originalText", "cleanedText"}) {
        if (!object.value(QLatin1String(text)).isString()) {
            reason = QStringLiteral("its \"%1\" is missing or no text").arg(QLatin1String(text));
            return std::nullopt;
        }
    }
    const std::optional<QUuid> id = parseUuid(object.value(QLatin1String("id")).toString());
    if (!id) {
        reason = QStringLiteral("its \"id\" is no UUID");
        return std::nullopt;
    }
    const QJsonValue timestamp = object.value(QLatin1String("timestamp"));
    const std::optional<QDateTime> time = timestamp.isDouble() ? representableTime(timestamp.toDouble()) : std::nullopt;
    if (!time) {
        reason = timestamp.isDouble() ? QStringLiteral("its \"timestamp\" is no date of the years 1 to 9999")
                                      : QStringLiteral("its \"timestamp\" is missing or no number");
        return std::nullopt;
    }
    TranscriptionEntry entry;
    entry.id = *id;
    entry.originalText = object.value(QLatin1String("originalText")).toString();
    entry.cleanedText = object.value(QLatin1String("cleanedText")).toString();
    entry.timestamp = *time;
    return entry;
}

}  // namespace

namespace HistoryFormat {

QByteArray encode(const QList<TranscriptionEntry>& entries)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const TranscriptionEntry& entry = entries.at(i);
        if (i > 0)
            out += ',';
        out += "{\"id\":";
        appendString(out, entry.id.toString(QUuid::WithoutBraces).toUpper());
        out += ",\"originalText\":";
        appendString(out, entry.originalText);
        out += ",\"cleanedText\":";
        appendString(out, entry.cleanedText);
        out += ",\"timestamp\":";
        appendNumber(out, secondsSinceReferenceDate(entry.timestamp));
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<QList<TranscriptionEntry>> decode(const QByteArray& data, QList<UnreadableRecord>* unreadable)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;

    QList<TranscriptionEntry> entries;
    const QJsonArray array = document.array();
    entries.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString reason;
        if (std::optional<TranscriptionEntry> entry = readRecord(array.at(i), reason))
            entries.append(std::move(*entry));
        else if (unreadable)
            unreadable->append({i + 1, reason});
    }
    return entries;
}

}  // namespace HistoryFormat
