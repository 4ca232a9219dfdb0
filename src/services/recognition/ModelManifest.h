#pragma once

#include <QString>

// The small record a download writes into a variant folder last, once the model file has passed
// its size and SHA-256 checks; its presence marks the folder complete.
struct ModelManifest
{
    QString repositoryId;
    QString fileName;
    qint64 size = 0;
    QString sha256;

    // Writes folder/manifest.json atomically; throws ModelDownloadError when it cannot.
    void write(const QString& folder) const;
};
