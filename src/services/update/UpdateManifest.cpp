#include "services/update/UpdateManifest.h"

#include "services/text/UnicodeText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

namespace {

// The version is shown in the menu and the alert and stored when skipped: dot-separated numbers,
// perhaps with a pre-release or build suffix ("1.4.2", "1.5.0-beta+3").
bool isVersionNumber(const QString& version)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9][0-9A-Za-z.+-]{0,31}$"));
    return shape.match(version).hasMatch();
}

// Longer than any web address a browser handles well.
constexpr qsizetype kMaxDownloadUrlLength = 2048;
// The notes fill a modal alert: a few pages at most are readable there.
constexpr qsizetype kMaxReleaseNotesLength = 4000;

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
    if (!isVersionNumber(manifest.version))
        throw UpdateManifestError("The manifest's member \"version\" is not a version number.");
    if (manifest.downloadURL.size() > kMaxDownloadUrlLength)
        throw UpdateManifestError("The manifest's member \"downloadURL\" is too long.");
    if (manifest.releaseNotes.size() > kMaxReleaseNotesLength
        && graphemeCount(manifest.releaseNotes) > kMaxReleaseNotesLength) {
        manifest.releaseNotes = graphemePrefix(manifest.releaseNotes, kMaxReleaseNotesLength) + QStringLiteral("…");
    }
    manifest.minimumOS = optional(object, "minimumOS");
    manifest.releaseDate = optional(object, "releaseDate");
    manifest.sha256 = optional(object, "sha256");
    return manifest;
}
