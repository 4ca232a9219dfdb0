#pragma once

#include <QString>

#include <optional>

// The small record a download writes into a variant folder last, once the model file has passed
// its size and SHA-256 checks; its presence marks the folder complete, and its size and SHA-256
// tell later whether the stored file is still the one that was verified.
struct ModelManifest
{
    QString repositoryId;
    QString fileName;
    qint64 size = 0;
    QString sha256;

    // Writes folder/manifest.json atomically; throws ModelDownloadError when it cannot.
    void write(const QString& folder) const;

    // Reads folder/manifest.json; nothing when it is missing, unreadable, larger than a manifest
    // can be, or not a record of one verified file (a file name, a whole size above 0 and a
    // SHA-256 of 64 hexadecimal digits).
    static std::optional<ModelManifest> read(const QString& folder);
};
