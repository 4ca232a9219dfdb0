#pragma once

#include "services/recognition/ModelManifest.h"
#include "services/recognition/WhisperModelSize.h"

#include <QString>
#include <QStringList>

#include <optional>

// Where the on-device models live: $XDG_DATA_HOME/Murmora/models, with the hub folder
// "huggingface" inside it as the base of every download. A downloaded repository is laid out as
// "models/" + repository id below the hub folder, one variant folder per model size.
//
// A variant folder is complete when it holds the size's ggml model file and a readable manifest
// of that file whose size the file has; the download writes the manifest last, after the model
// file's size and SHA-256 were checked. Both files present but not matching is a damaged model.
namespace ModelStore {

// Computed once per run, on first use: creates the folder (0700), moves the old model folder
// (~/Documents/huggingface) into it once when the hub folder does not exist yet, and makes every
// folder (0700) and file (0600) in it its user's alone.
const QString& modelBase();

QString hubFolder();

// "openai_whisper-" + the size's raw value.
QString variantName(WhisperModelSize size);

// The size's file in the hub repository, e.g. "ggml-base.bin".
QString modelFileName(WhisperModelSize size);

// What a download writes into before the file is verified: the model file's name + ".part".
QString partialFileName(WhisperModelSize size);

inline constexpr const char* manifestFileName = "manifest.json";

// The files of a complete variant folder, in the order the completeness test checks them.
QStringList requiredFiles(WhisperModelSize size);

// hub folder + "/models/" + repository id + "/" + variant name.
QString variantFolder(WhisperModelSize size, const QString& repositoryId);

// What a variant folder holds. The test reads the manifest but never the model file's content.
struct StoredModel
{
    enum class State {
        complete,
        incomplete,  // a required file is missing: an unfinished download, or none yet
        damaged,     // both present, but the manifest is unreadable or the file's size is not its
    };
    State state = State::incomplete;
    QString damage;                         // of a damaged one: what is wrong, for the log
    std::optional<ModelManifest> manifest;  // of a complete one
};
StoredModel inspectModelFolder(const QString& folder, WhisperModelSize size);

// True when the folder is complete (see StoredModel); the first missing file ends the test.
bool isValidModelFolder(const QString& folder, WhisperModelSize size);

// Removes what stands at path when it is anything but a regular file (the entry itself, never what
// a link points to), with one log line; false when it is still there.
bool removeIfNotRegular(const QString& path);

// The store's files are regular files: a symbolic link, FIFO, folder or device in the place of
// the size's model file, its partial download or its manifest is removed (the entry itself,
// never what a link points to), with one log line each. It needs no lock: the store's own
// writers make only regular files.
void removeOtherShapes(const QString& folder, WhisperModelSize size);

}  // namespace ModelStore
