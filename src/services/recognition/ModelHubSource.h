#pragma once

#include <QString>
#include <QUrl>

// Which hub repository the models come from. Both parts are settings: "modelHubEndpointBase"
// (default the public hub) and "modelHubRepositoryId" (default "ggerganov/whisper.cpp").
struct ModelHubSource
{
    QUrl endpoint;
    QString repositoryId;

    // Read from the user-defaults store at every call. A repository id that is not of the form
    // owner/name (letters, digits, '.', '_', '-', each part starting with a letter or digit) reads
    // as the default, because it becomes part of both the hub's addresses and the store's paths.
    static ModelHubSource fromSettings();

    static bool isValidRepositoryId(const QString& id);

    // <endpoint>/api/models/<repository>/tree/main
    QUrl fileListingUrl() const;
    // <endpoint>/<repository>/resolve/main/<file>
    QUrl fileUrl(const QString& fileName) const;
};

inline const QString kModelHubEndpointSetting = QStringLiteral("modelHubEndpointBase");
inline const QString kModelHubEndpointDefault = QStringLiteral("https://huggingface.co");
inline const QString kModelHubRepositorySetting = QStringLiteral("modelHubRepositoryId");
inline const QString kModelHubRepositoryDefault = QStringLiteral("ggerganov/whisper.cpp");
