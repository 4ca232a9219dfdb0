#include "services/update/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

QString required(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        throw UpdateManifestError(std::string("The manifest lacks the member \"") + name + "\".");
    if (!value.isString())
        throw UpdateManifestError(std::string("The manifest's member \"") + name + "\" is not a string.");
    return value.toString();
}

std::optional<QString> optional(const QJsonObject& object, const char* name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw UpdateManifestError(std::string("The manifest's member \"") + name + "\" is not a string.");
    return value.toString();
}

}  // namespace

UpdateManifest UpdateManifest::decode(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw UpdateManifestError("The manifest is not valid JSON: " + parseError.errorString().toStdString() + ".");
    if (!document.isObject())
        throw UpdateManifestError("The manifest is not a JSON object.");
    const QJsonObject object = document.object();
    UpdateManifest manifest;
    manifest.version = required(object, "version");
    manifest.downloadURL = required(object, "downloadURL");
    manifest.releaseNotes = required(object, "releaseNotes");
    manifest.minimumOS = optional(object, "minimumOS");
    manifest.releaseDate = optional(object, "releaseDate");
    manifest.sha256 = optional(object, "sha256");
    return manifest;
}
