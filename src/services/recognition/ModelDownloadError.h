#pragma once

#include <QString>

#include <stdexcept>

// A model variant could not be brought from the hub: unreachable, missing from the repository's
// file listing, or a file that failed its size or SHA-256 check. The message says which.
class ModelDownloadError : public std::runtime_error
{
public:
    explicit ModelDownloadError(const QString& message) : std::runtime_error(message.toStdString()) {}
};
