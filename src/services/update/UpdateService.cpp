#include "services/update/UpdateService.h"

#include "log/LogFile.h"
#include "log/LogText.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/endpoints/ServiceEndpoints.h"
#include "services/update/UpdateAlertPresenter.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QThread>
#include <QtConcurrent>

#include <chrono>

namespace {

constexpr std::chrono::seconds kManifestTimeout{10};
// A manifest is a few hundred bytes of JSON.
constexpr qint64 kMaxManifestBytes = 1024 * 1024;

QList<qint64> versionNumbers(const QString& version)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    QList<qint64> numbers;
    for (const QString& piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        if (integer.match(piece).hasMatch() && ok)
            numbers << number;
    }
    return numbers;
}

// The characters a URL query may hold unescaped (RFC 3986 query: pchar, "/" and "?").
QString percentEncodedForQuery(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=:@/?"));
}

std::optional<UpdateManifest> fetchFrom(const QStringList& endpoints)
{
    for (const QString& endpoint : endpoints) {
        const QUrl url(endpoint, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        HttpRequest request;
        request.url = url;
        request.timeout = kManifestTimeout;
        request.maxBodyBytes = kMaxManifestBytes;
        HttpResponse response;
        try {
            response = HttpClient::send(request);
        } catch (const HttpError& error) {
            logToFile(QStringLiteral("Update fetch failed (") + endpoint + QStringLiteral("): ")
                      + outsideText(error.description()));
            continue;
        }
        if (response.statusCode != 200)
            continue;
        try {
            return UpdateManifest::decode(response.body);
        } catch (const UpdateManifestError& error) {
            logToFile(QStringLiteral("Update fetch failed (") + endpoint + QStringLiteral("): ")
                      + outsideText(error.description()));
        }
    }
    return std::nullopt;
}

bool isBrowserAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

}  // namespace

UpdateService& UpdateService::shared()
{
    static UpdateService* const instance = [] {
        auto* service = new UpdateService();
        // Its continuations run on the object's thread, which must be the one with the event loop.
        if (QCoreApplication* app = QCoreApplication::instance())
            service->moveToThread(app->thread());
        return service;
    }();
    return *instance;
}

UpdateService::UpdateService(Clock clock, QObject* parent) : QObject(parent), m_clock(std::move(clock))
{
}

QString UpdateService::currentVersion()
{
    return QStringLiteral(MURMORA_VERSION);
}

QString UpdateService::apiURL() const
{
    return endpointUrl(siteSetting, siteDefault, QStringLiteral("/api/update/check")).toString();
}

QString UpdateService::fallbackURL() const
{
    return endpointUrl(siteSetting, siteDefault, QStringLiteral("/releases/latest.json")).toString();
}

bool UpdateService::isNewer(const QString& version, const QString& other)
{
    const QList<qint64> a = versionNumbers(version);
    const QList<qint64> b = versionNumbers(other);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 left = i < a.size() ? a[i] : 0;
        const qint64 right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left > right;
    }
    return false;
}

QFuture<std::optional<UpdateManifest>> UpdateService::fetchManifest() const
{
    const QString dynamicEndpoint = apiURL() + QStringLiteral("?v=") + currentVersion()
                                    + QStringLiteral("&os=") + percentEncodedForQuery(QSysInfo::prettyProductName());
    const QStringList endpoints{dynamicEndpoint, fallbackURL()};
    return QtConcurrent::run([endpoints] { return fetchFrom(endpoints); });
}

QFuture<void> UpdateService::checkForUpdates(bool force)
{
    UserDefaults& defaults = UserDefaults::standard();
    const QDateTime now = m_clock();
    if (!force) {
        // A stored date in the future also counts as recent.
        const std::optional<QDateTime> last = defaults.dateValue(lastCheckDateKey);
        if (last && double(last->msecsTo(now)) / 1000.0 < checkInterval)
            return QtFuture::makeReadyFuture();
    }
    // Stored before the fetch, so a failed fetch counts as a check too.
    defaults.set(lastCheckDateKey, now);
    return fetchManifest().then(this, [this, force](const std::optional<UpdateManifest>& manifest) {
        applyManifest(manifest, force);
    });
}

void UpdateService::applyManifest(const std::optional<UpdateManifest>& manifest, bool force)
{
    if (!manifest) {
        logToFile(QStringLiteral("Update check: no manifest fetched (offline or error)"));
        return;
    }
    const QString current = currentVersion();
    if (!isNewer(manifest->version, current)) {
        logToFile(QStringLiteral("Update check: up to date (v") + current + QLatin1Char(')'));
        return;
    }
    if (!force) {
        const QString skipped = UserDefaults::standard().stringValue(skippedVersionKey).value_or(QString());
        if (manifest->version == skipped) {
            logToFile(QStringLiteral("Update check: v") + outsideText(manifest->version)
                      + QStringLiteral(" available but skipped by user"));
            return;
        }
    }
    m_releaseNotes = manifest->releaseNotes;
    m_downloadURL = manifest->downloadURL;
    setLatestVersion(manifest->version);
    setUpdateAvailable(true);
    logToFile(QStringLiteral("Update available: v") + outsideText(manifest->version) + QStringLiteral(" (current: v")
              + current + QLatin1Char(')'));
}

void UpdateService::showUpdateAlert()
{
    if (!m_updateAvailable || !m_presenter)
        return;
    const QString message = QStringLiteral("Murmora v") + m_latestVersion + QStringLiteral(" Available");
    const QString informative = m_releaseNotes + QStringLiteral("\n\nYou're currently on v")
                                + currentVersion() + QLatin1Char('.');
    switch (m_presenter->runUpdateAlert(message, informative)) {
    case UpdateAlertPresenter::Choice::DownloadUpdate: {
        const QUrl url(m_downloadURL, QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty())
            break;
        // The address comes from the network: only a web page may be handed to the desktop.
        if (isBrowserAddress(url))
            m_presenter->openInBrowser(url);
        else
            logToFile(QStringLiteral("Update check: refused to open a download address with scheme \"")
                      + outsideText(url.scheme()) + QStringLiteral("\""));
        break;
    }
    case UpdateAlertPresenter::Choice::Later:
        break;
    case UpdateAlertPresenter::Choice::SkipThisVersion:
        UserDefaults::standard().set(skippedVersionKey, m_latestVersion);
        setUpdateAvailable(false);
        logToFile(QStringLiteral("User skipped v") + outsideText(m_latestVersion));
        break;
    }
}

void UpdateService::setUpdateAvailable(bool available)
{
    if (m_updateAvailable == available)
        return;
    m_updateAvailable = available;
    Q_EMIT updateAvailableChanged();
}

void UpdateService::setLatestVersion(const QString& version)
{
    if (m_latestVersion == version)
        return;
    m_latestVersion = version;
    Q_EMIT latestVersionChanged();
}
