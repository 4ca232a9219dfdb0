#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One row written to the backend table "transcripts"; the members are the column names. It
// never carries an id, a creation time or a user: the backend assigns those.
struct TranscriptInsert
{
    QString source = QStringLiteral("mac");
    QString kind = QStringLiteral("dictation");
    std::optional<QString> title;
    QString raw_text;
    std::optional<QString> cleaned_text;
    std::optional<QString> language;
    std::optional<QString> model_used;
    std::optional<QString> llm_cleanup_model;
    std::optional<qint64> duration_seconds;
    std::optional<qint64> word_count;
    std::optional<qint64> char_count;

    // An absent value leaves its key out (no null).
    QJsonObject toJson() const;

    // The first 60 user-perceived characters of the cleaned text, trimmed of white space and
    // line breaks; none when nothing remains.
    static std::optional<QString> titleFor(const std::optional<QString>& cleanedText);
};
