#pragma once

#include <QString>

#include <optional>

// One version of a stored file, as the file system tells it apart without reading it.
struct FileVersion
{
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;

    bool operator==(const FileVersion&) const = default;

    // Of the regular file at path (a symbolic link is not followed); nothing for anything else.
    static std::optional<FileVersion> of(const QString& path);
};

// The small record a download writes into a variant folder last, once the model file has passed
// its size and SHA-256 checks; its presence marks the folder complete, and its size and SHA-256
// tell later whether the stored file is still the one that was verified.
struct ModelManifest
{
    QString repositoryId;
    QString fileName;
    qint64 size = 0;
    QString sha256;
    // The version of the model file whose content was last found to have this SHA-256; none when
    // none was recorded (as earlier versions wrote the manifest), which they read without it.
    std::optional<FileVersion> verified = std::nullopt;

    // Writes folder/manifest.json atomically and without following a link in its place (0600);
    // throws ModelDownloadError when it cannot.
    void write(const QString& folder) const;

    // Reads folder/manifest.json; nothing when it is missing, not a regular file, unreadable,
    // larger than a manifest can be, or not a record of one verified file (a file name, a whole
    // size above 0 and a SHA-256 of 64 hexadecimal digits). A malformed `verified` reads as none.
    static std::optional<ModelManifest> read(const QString& folder);
};
