#include "platform/linux/SecretServiceKeychain.h"

#include <libsecret/secret.h>

namespace {

const SecretSchema* murmoraSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema value{};
        value.name = "org.murmora.Murmora.ApiKey";
        value.flags = SECRET_SCHEMA_NONE;
        value.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return value;
    }();
    return &schema;
}

}  // namespace

std::optional<QString> SecretServiceKeychain::read(const QString& storageName)
{
    const QByteArray name = storageName.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(murmoraSchema(), nullptr, &error, "name",
                                                name.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    QString text = QString::fromUtf8(secret);
    secret_password_free(secret);
    return text;
}

bool SecretServiceKeychain::write(const QString& storageName, const QString& secret)
{
    const QByteArray name = storageName.toUtf8();
    const QByteArray label = (QStringLiteral("Murmora: ") + storageName).toUtf8();
    const QByteArray bytes = secret.toUtf8();
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        murmoraSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), bytes.constData(), nullptr,
        &error, "name", name.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return stored;
}

bool SecretServiceKeychain::remove(const QString& storageName)
{
    const QByteArray name = storageName.toUtf8();
    GError* error = nullptr;
    // Returns false both for "nothing to remove" and for a failure; only the error tells them apart.
    secret_password_clear_sync(murmoraSchema(), nullptr, &error, "name", name.constData(), nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    return true;
}

Keychain& Keychain::system()
{
    static SecretServiceKeychain keychain;
    return keychain;
}
