#pragma once

#include "services/recognition/ModelHubSource.h"
#include "services/recognition/WhisperModelSize.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Brings a model size's file from the hub into its variant folder and verifies it:
//
//   1. waits for the variant folder to be free (ModelFolderLock), removes whatever stands in the
//      place of its files that is not a regular file, and returns at once when another download
//      finished it meanwhile;
//   2. reads the repository's file listing for the file's size and SHA-256;
//   3. downloads into "<file>.part", continuing an earlier partial file with a range request;
//   4. checks size and SHA-256: a mismatch deletes the partial file and fails;
//   5. renames the file into place (0600) and writes the manifest last, recording the file's
//      version as verified.
//
// Blocking; call it off the main thread. Progress fractions arrive on the calling thread. Every
// failure throws ModelDownloadError with a readable message. The only names written are the
// store's own (the size's file name, its ".part" and the manifest); names the hub sends are
// compared, never used as paths.
struct ModelDownloadOptions
{
    // Progress fractions, on the calling thread.
    std::function<void(double)> onProgress;
    // The transfer fails as a stall when less than 1 KiB a second arrives for this long; the
    // partial file is kept, so the next attempt continues from it.
    std::chrono::seconds stallWindow{30};
    // Set from any thread to abort; the download then fails with what arrived kept.
    std::shared_ptr<std::atomic_bool> cancel;
};

class ModelDownloader
{
public:
    // Returns the variant folder.
    static QString downloadVariant(WhisperModelSize size, const ModelHubSource& source,
                                   const ModelDownloadOptions& options = {});
};
