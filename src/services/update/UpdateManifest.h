#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// A manifest body that does not decode; what() says which member is missing or of the wrong type.
class UpdateManifestError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    QString description() const { return QString::fromUtf8(what()); }
};

// The published release manifest: a JSON object whose member names are the field names.
struct UpdateManifest
{
    QString version;
    QString downloadURL;
    QString releaseNotes;
    // Read but not used.
    std::optional<QString> minimumOS;
    std::optional<QString> releaseDate;
    std::optional<QString> sha256;

    // The three required members must be strings; an optional member may be missing or null,
    // and is otherwise a string too. The version must look like one (at most 32 characters,
    // starting with a digit) and the download address be at most 2048 characters; release notes
    // longer than 4000 characters are cut there, with an ellipsis. Throws UpdateManifestError.
    static UpdateManifest decode(const QByteArray& json);
};
