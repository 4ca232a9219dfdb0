#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One row of the backend table "transcripts" as read; the members are the column names.
struct TranscriptRow
{
    QUuid id;
    std::optional<QString> title;
    QString raw_text;
    std::optional<QString> cleaned_text;
    std::optional<QString> language;
    std::optional<qint64> duration_seconds;
    std::optional<qint64> word_count;
    std::optional<qint64> char_count;
    QDateTime created_at;

    friend bool operator==(const TranscriptRow&, const TranscriptRow&) = default;

    // The columns a read asks for, in this order.
    static QStringList columns();

    // Every element must decode: a required column missing, null or of another type, an optional
    // one of another type, or a count or duration that is negative or beyond any real dictation,
    // fails the whole list (BackendError, Decoding). A missing or null optional column is absent;
    // other keys are ignored.
    static QList<TranscriptRow> decodeList(const QJsonArray& rows);
};
