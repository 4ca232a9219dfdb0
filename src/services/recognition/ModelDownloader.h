#pragma once

#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelManifest.h"
#include "services/recognition/WhisperModelSize.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Brings a model size's file from the hub into its variant folder and verifies it:
//
//   1. waits for the variant folder to be free (ModelFolderLock), removes whatever stands in the
//      place of its files that is not a regular file, and returns at once when the folder is
//      complete (another download finished it meanwhile) and holds no damaged file to replace;
//   2. reads the repository's file listing for the file's size and SHA-256;
//   3. downloads into "<file>.part", continuing an earlier partial file with a range request; an
//      answer to it that starts elsewhere than the partial file ends is refused, with one log
//      line, and the file is downloaded again from its start;
//   4. checks size and SHA-256: a mismatch deletes the partial file and fails;
//   5. renames the file into place (0600), over an earlier copy in one step, and writes the
//      manifest last, recording the file's version as verified. Until then a stored copy stays
//      as it was, damaged or not.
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
    // The version of the stored model file that was found damaged (its SHA-256 not its
    // manifest's): while the folder still holds it, the folder is downloaded again although it
    // passes the completeness test.
    std::optional<FileVersion> replacing;
};

class ModelDownloader
{
public:
    // Returns the variant folder.
    static QString downloadVariant(WhisperModelSize size, const ModelHubSource& source,
                                   const ModelDownloadOptions& options = {});
};
