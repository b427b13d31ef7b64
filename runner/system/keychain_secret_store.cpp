#include "keychain_secret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace palimo::runner {

namespace {

const SecretSchema *schema()
{
    // DONT_MATCH_NAME: items written by other tools under the same service and
    // account (without our schema name) are found too.
    static const SecretSchema kSchema = {
        "org.palimo.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &kSchema;
}

struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};

} // namespace

std::optional<std::string> KeychainSecretStore::readSecret(const std::string &key) const
{
    GError *rawError = nullptr;
    std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
        schema(), nullptr, &rawError, "service", kService, "account", key.c_str(), nullptr));
    std::unique_ptr<GError, ErrorFree> error(rawError);
    if (error || !value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    if (!bytes || !g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
        return std::nullopt;
    return std::string(bytes, length);
}

std::optional<std::string> KeychainSecretStore::writeSecret(const std::string &key, const std::string &value) const
{
    deleteSecret(key);
    std::unique_ptr<SecretValue, ValueUnref> secret(secret_value_new(value.data(), static_cast<gssize>(value.size()),
                                                                     "text/plain"));
    GError *rawError = nullptr;
    const std::string label = std::string(kService) + " " + key;
    const gboolean stored =
        secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr,
                                          &rawError, "service", kService, "account", key.c_str(), nullptr);
    std::unique_ptr<GError, ErrorFree> error(rawError);
    if (stored)
        return std::nullopt;
    return error ? std::string(error->message) : std::string("The secret could not be stored");
}

void KeychainSecretStore::deleteSecret(const std::string &key) const
{
    GError *rawError = nullptr;
    // Clears every matching item, so a key never ends up with two.
    secret_password_clear_sync(schema(), nullptr, &rawError, "service", kService, "account", key.c_str(), nullptr);
    if (rawError)
        g_error_free(rawError);
}

} // namespace palimo::runner
