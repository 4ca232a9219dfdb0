#pragma once

#include <QString>

#include <stdexcept>

// An answer of an outside service that is not the JSON it should be.
class JsonDecodingError : public std::runtime_error
{
public:
    explicit JsonDecodingError(const QString& description) : std::runtime_error(description.toStdString()) {}

    QString description() const { return QString::fromUtf8(what()); }
};
