#include "services/recognition/ModelHubSource.h"

#include "platform/UserDefaults.h"
#include "services/endpoints/ServiceEndpoints.h"

#include <QRegularExpression>

namespace {

QUrl withPath(QUrl url, const QString& path)
{
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

}  // namespace

ModelHubSource ModelHubSource::fromSettings()
{
    const QString stored = UserDefaults::standard().stringValue(kModelHubRepositorySetting).value_or(QString());
    return {endpointBase(kModelHubEndpointSetting, kModelHubEndpointDefault),
            isValidRepositoryId(stored) ? stored : kModelHubRepositoryDefault};
}

bool ModelHubSource::isValidRepositoryId(const QString& id)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^[A-Za-z0-9][A-Za-z0-9._-]{0,95}/[A-Za-z0-9][A-Za-z0-9._-]{0,95}$)"));
    return pattern.match(id).hasMatch();
}

QUrl ModelHubSource::fileListingUrl() const
{
    QUrl url = withPath(endpoint, QStringLiteral("/api/models/") + repositoryId + QStringLiteral("/tree/main"));
    url.setQuery(QStringLiteral("recursive=false"));
    return url;
}

QUrl ModelHubSource::fileUrl(const QString& fileName) const
{
    return withPath(endpoint, QLatin1Char('/') + repositoryId + QStringLiteral("/resolve/main/") + fileName);
}
