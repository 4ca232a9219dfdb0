#pragma once

#include "services/recognition/ModelHubSource.h"
#include "services/recognition/WhisperModelSize.h"

#include <QString>

#include <functional>

// Brings a model size's file from the hub into its variant folder and verifies it:
//
//   1. waits for the variant folder to be free (ModelFolderLock) and returns at once when another
//      download finished it meanwhile;
//   2. reads the repository's file listing for the file's size and SHA-256;
//   3. downloads into "<file>.part", continuing an earlier partial file with a range request;
//   4. checks size and SHA-256: a mismatch deletes the partial file and fails;
//   5. renames the file into place and writes the manifest last.
//
// Blocking; call it off the main thread. Progress fractions arrive on the calling thread. Every
// failure throws ModelDownloadError with a readable message. The only names written are the
// store's own (the size's file name, its ".part" and the manifest); names the hub sends are
// compared, never used as paths.
class ModelDownloader
{
public:
    using ProgressCallback = std::function<void(double)>;

    // Returns the variant folder.
    static QString downloadVariant(WhisperModelSize size, const ModelHubSource& source,
                                   const ProgressCallback& onProgress);
};
