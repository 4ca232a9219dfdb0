#pragma once

#include "ClosedPort.h"

#include "platform/UserDefaults.h"
#include "services/recognition/FileDigest.h"
#include "services/recognition/ModelManifest.h"
#include "services/recognition/ModelHubSource.h"
#include "services/recognition/ModelStore.h"
#include "services/recognition/WhisperModelSize.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

// The smallest model the engine loads (random weights), put where the model store looks for a
// size, so that a load finds it on disk without a hub. Any thread; false when it could not.
inline bool putModelOnDisk(WhisperModelSize size)
{
    const QString folder = ModelStore::variantFolder(size, kModelHubRepositoryDefault);
    const QString file = folder + QLatin1Char('/') + ModelStore::modelFileName(size);
    const QString fixture = qEnvironmentVariable("MURMORA_TEST_DATA") + QStringLiteral("/engine/smallest-v3-q8_0.bin");
    QFile::remove(file);
    if (!QDir().mkpath(folder) || !QFile::copy(fixture, file))
        return false;
    const std::optional<QString> sha256 = sha256OfFile(file);
    if (!sha256)
        return false;
    try {
        ModelManifest{kModelHubRepositoryDefault, ModelStore::modelFileName(size), QFileInfo(file).size(), *sha256}
            .write(folder);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// No model on disk, and a hub that refuses every connection: each load attempt fails at once.
inline void useUnreachableHubWithoutModels()
{
    QDir(ModelStore::hubFolder()).removeRecursively();
    UserDefaults::standard().set(kModelHubEndpointSetting, closedPortUrl().toString());
}
