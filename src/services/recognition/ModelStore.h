#pragma once

#include "services/recognition/WhisperModelSize.h"

#include <QString>
#include <QStringList>

// Where the on-device models live: $XDG_DATA_HOME/Murmora/models, with the hub folder
// "huggingface" inside it as the base of every download. A downloaded repository is laid out as
// "models/" + repository id below the hub folder, one variant folder per model size.
//
// A variant folder is complete when it holds the size's ggml model file and the manifest; the
// download writes the manifest last, after the model file's size and SHA-256 were checked.
namespace ModelStore {

// Computed once per run, on first use: creates the folder and moves the old model folder
// (~/Documents/huggingface) into it once when the hub folder does not exist yet.
const QString& modelBase();

QString hubFolder();

// "openai_whisper-" + the size's raw value.
QString variantName(WhisperModelSize size);

// The size's file in the hub repository, e.g. "ggml-base.bin".
QString modelFileName(WhisperModelSize size);

inline constexpr const char* manifestFileName = "manifest.json";

// The files of a complete variant folder, in the order the completeness test checks them.
QStringList requiredFiles(WhisperModelSize size);

// hub folder + "/models/" + repository id + "/" + variant name.
QString variantFolder(WhisperModelSize size, const QString& repositoryId);

// True when every required file of the size exists in folder; the first missing one ends the test.
bool isValidModelFolder(const QString& folder, WhisperModelSize size);

}  // namespace ModelStore
