#include "services/backend/BackendConfiguration.h"

#include <QUrl>

namespace {

std::optional<QString> lookUp(const QVariantMap& buildInfo, const QString& infoKey,
                              const QProcessEnvironment& environment, const QString& variable)
{
    const QVariant value = buildInfo.value(infoKey);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (environment.contains(variable))
        return environment.value(variable);
    return std::nullopt;
}

}  // namespace

std::optional<BackendConfiguration> BackendConfiguration::resolve(const QVariantMap& buildInfo,
                                                                  const QProcessEnvironment& environment)
{
    const std::optional<QString> url =
        lookUp(buildInfo, QStringLiteral("SupabaseURL"), environment, QStringLiteral("SUPABASE_URL"));
    const std::optional<QString> key =
        lookUp(buildInfo, QStringLiteral("SupabaseAnonKey"), environment, QStringLiteral("SUPABASE_ANON_KEY"));
    if (!url || !key || key->isEmpty() || url->isEmpty() || !QUrl(*url, QUrl::StrictMode).isValid())
        return std::nullopt;
    return BackendConfiguration{*url, *key};
}

QVariantMap BackendConfiguration::buildInfo()
{
    QVariantMap info;
    const QString url = QStringLiteral(MURMORA_SUPABASE_URL);
    const QString key = QStringLiteral(MURMORA_SUPABASE_ANON_KEY);
    if (!url.isEmpty())
        info.insert(QStringLiteral("SupabaseURL"), url);
    if (!key.isEmpty())
        info.insert(QStringLiteral("SupabaseAnonKey"), key);
    return info;
}
