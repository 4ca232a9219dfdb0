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

// A dictation's time lies after 2000 and, allowing for a clock set wrong, less than a day ahead;
// anything else is a damaged or forged record, not a time to show or to save back.
std::optional<QDateTime> plausibleTime(double seconds)
{
    const double unixSeconds = seconds + referenceDateOffsetSeconds;
    const QDateTime earliest(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime latest = QDateTime::currentDateTimeUtc().addDays(1);
    if (!(unixSeconds >= double(earliest.toSecsSinceEpoch()) && unixSeconds <= double(latest.toSecsSinceEpoch())))
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::round(unixSeconds * 1000.0)), Qt::UTC);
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

std::optional<QList<TranscriptionEntry>> decode(const QByteArray& data, QString* implausible)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;

    QList<TranscriptionEntry> entries;
    const QJsonArray array = document.array();
    entries.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue original = object.value(QLatin1String("originalText"));
        const QJsonValue cleaned = object.value(QLatin1String("cleanedText"));
        const QJsonValue timestamp = object.value(QLatin1String("timestamp"));
        if (!id.isString() || !original.isString() || !cleaned.isString() || !timestamp.isDouble())
            return std::nullopt;
        const std::optional<QUuid> uuid = parseUuid(id.toString());
        if (!uuid)
            return std::nullopt;
        const std::optional<QDateTime> time = plausibleTime(timestamp.toDouble());
        if (!time) {
            if (implausible)
                *implausible = QStringLiteral("record %1 has a timestamp before 2000 or more than a day ahead")
                                   .arg(entries.size() + 1);
            return std::nullopt;
        }
        TranscriptionEntry entry;
        entry.id = *uuid;
        entry.originalText = original.toString();
        entry.cleanedText = cleaned.toString();
        entry.timestamp = *time;
        entries.append(entry);
    }
    return entries;
}

}  // namespace HistoryFormat
