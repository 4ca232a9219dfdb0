#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

#include <optional>

// Where the hosted backend is and its public key.
struct BackendConfiguration
{
    QString url;
    QString anonKey;

    // Each value independently: a text under "SupabaseURL" / "SupabaseAnonKey" in `buildInfo`
    // (even an empty one), else the environment's "SUPABASE_URL" / "SUPABASE_ANON_KEY". None
    // unless both are there, the URL parses and the key is not empty. Nothing is trimmed.
    static std::optional<BackendConfiguration> resolve(const QVariantMap& buildInfo,
                                                       const QProcessEnvironment& environment);

    // The values compiled into this build (the cache values MURMORA_SUPABASE_URL and
    // MURMORA_SUPABASE_ANON_KEY); an empty cache value is left out, so the environment decides.
    static QVariantMap buildInfo();
};
