#include "services/endpoints/ServiceEndpoints.h"

#include "platform/UserDefaults.h"

QUrl endpointBase(const QString& settingKey, const QString& productionDefault)
{
    const QString stored = UserDefaults::standard().stringValue(settingKey).value_or(QString()).trimmed();
    if (!stored.isEmpty()) {
        const QUrl url(stored, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty()
            && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            return url;
    }
    return QUrl(productionDefault);
}

QUrl endpointUrl(const QString& settingKey, const QString& productionDefault, const QString& path)
{
    QUrl url = endpointBase(settingKey, productionDefault);
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}
