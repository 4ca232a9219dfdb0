#include "services/backend/TranscriptRow.h"

#include "services/backend/BackendError.h"
#include "services/text/ServerText.h"

#include <QJsonObject>

#include <cmath>

namespace {

// Beyond these no dictation goes: a day of recording, and a day of speech at 400 words a minute
// (576,000 words) with room to spare, at ten characters a word.
constexpr qint64 kMaxDurationSeconds = 24 * 60 * 60;
constexpr qint64 kMaxWordCount = 1'000'000;
constexpr qint64 kMaxCharCount = 10 * kMaxWordCount;

[[noreturn]] void fail(qsizetype index, const QString& column, const char* problem)
{
    throw BackendError(BackendError::Kind::Decoding,
                       QStringLiteral("Transcript row %1: \"%2\" %3.").arg(index).arg(column, QLatin1String(problem)));
}

class RowReader
{
public:
    RowReader(const QJsonObject& object, qsizetype index) : m_object(object), m_index(index) {}

    std::optional<QString> optionalText(const char* column) const
    {
        const QJsonValue value = m_object.value(QLatin1String(column));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            fail(m_index, QLatin1String(column), "is not a text");
        return value.toString();
    }

    QString text(const char* column) const
    {
        const std::optional<QString> value = optionalText(column);
        if (!value)
            fail(m_index, QLatin1String(column), "is missing");
        return *value;
    }

    // A text the user reads, copies and pastes.
    std::optional<QString> optionalProse(const char* column) const
    {
        const std::optional<QString> value = optionalText(column);
        return value ? std::optional(cleanedServerText(*value)) : std::nullopt;
    }

    QString prose(const char* column) const { return cleanedServerText(text(column)); }

    // A count or a duration: a whole number from 0 to `maximum`.
    std::optional<qint64> optionalCount(const char* column, qint64 maximum) const
    {
        const QJsonValue value = m_object.value(QLatin1String(column));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const double number = value.toDouble();
        if (!value.isDouble() || number != std::trunc(number))
            fail(m_index, QLatin1String(column), "is not an integer");
        if (number < 0 || number > double(maximum))
            fail(m_index, QLatin1String(column), "is out of range");
        return qint64(number);
    }

    QUuid uuid(const char* column) const
    {
        const QUuid id = QUuid::fromString(text(column));
        if (id.isNull())
            fail(m_index, QLatin1String(column), "is not a UUID");
        return id;
    }

    QDateTime dateTime(const char* column) const
    {
        QString value = text(column);
        // The database's text form separates date and time with a blank.
        if (value.size() > 10 && value.at(10) == QLatin1Char(' '))
            value[10] = QLatin1Char('T');
        const QDateTime date = QDateTime::fromString(value, Qt::ISODateWithMs);
        if (!date.isValid())
            fail(m_index, QLatin1String(column), "is not a date");
        return date;
    }

private:
    const QJsonObject& m_object;
    qsizetype m_index;
};

}  // namespace

QStringList TranscriptRow::columns()
{
    return {QStringLiteral("id"),           QStringLiteral("title"),         QStringLiteral("raw_text"),
            QStringLiteral("cleaned_text"), QStringLiteral("language"),      QStringLiteral("duration_seconds"),
            QStringLiteral("word_count"),   QStringLiteral("char_count"),    QStringLiteral("created_at")};
}

QList<TranscriptRow> TranscriptRow::decodeList(const QJsonArray& rows)
{
    QList<TranscriptRow> decoded;
    decoded.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).isObject())
            throw BackendError(BackendError::Kind::Decoding, QStringLiteral("Transcript row %1 is not an object.").arg(i));
        const QJsonObject object = rows.at(i).toObject();
        const RowReader row(object, i);
        decoded.append(TranscriptRow{
            row.uuid("id"),
            row.optionalProse("title"),
            row.prose("raw_text"),
            row.optionalProse("cleaned_text"),
            row.optionalText("language"),
            row.optionalCount("duration_seconds", kMaxDurationSeconds),
            row.optionalCount("word_count", kMaxWordCount),
            row.optionalCount("char_count", kMaxCharCount),
            row.dateTime("created_at"),
        });
    }
    return decoded;
}
