#include "secret_service_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace palimo::runner {

namespace {

const SecretSchema *schema()
{
    // DONT_MATCH_NAME: items written by other tools under the same service and
    // account (without our schema name) are found too.
    static const SecretSchema kSchema = {"org.palimo.Secret",
                                         SECRET_SCHEMA_DONT_MATCH_NAME,
                                         {
                                             {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                             {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         },
                                         0,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         nullptr};
    return &kSchema;
}

struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
struct ItemListFree {
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};

using Error = std::unique_ptr<GError, ErrorFree>;

std::unique_ptr<GHashTable, TableUnref> attributesFor(const std::string &key)
{
    std::unique_ptr<GHashTable, TableUnref> attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("service"), g_strdup(SecretServiceStore::kService));
    g_hash_table_insert(attributes.get(), g_strdup("account"), g_strdup(key.c_str()));
    return attributes;
}

/// The keyring's D-Bus service could not be reached: none runs, or there is no bus.
bool keyringUnreachable(const GError *error)
{
    if (!error)
        return false;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            return true;
        default:
            return false;
        }
    }
    // Connecting to the bus, or a connection that closed; a cancellation is the end of the process.
    return error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED && error->code != G_IO_ERROR_DBUS_ERROR;
}

/// Why a secret could not be stored: the causes a user can mend in a user's
/// words, any other in the keyring's own.
std::string messageOf(const Error &error, const char *fallback)
{
    if (g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return "The keyring is locked: unlock it, then try again";
    if (keyringUnreachable(error.get()))
        return "No keyring is available: start the desktop's keyring, then try again";
    return error ? std::string(error->message) : std::string(fallback);
}

} // namespace

SecretServiceStore::SecretServiceStore(std::string collectionAlias)
    : _collectionAlias(std::move(collectionAlias)), _cancellable(g_cancellable_new())
{}

SecretServiceStore::~SecretServiceStore()
{
    g_object_unref(_cancellable);
}

void SecretServiceStore::cancel() const
{
    std::lock_guard guard(_lock);
    _cancelled = true;
    if (!_lookup) {
        g_cancellable_cancel(_cancellable);
        return;
    }
    // Cancelled inside the lookup's own context, the dismissal of a password
    // prompt is answered there; cancelled from any other thread, the answer
    // would wait for a loop that no longer runs. A keyring that does not
    // answer the dismissal is given up on after a short while.
    g_main_context_invoke(
        _lookup->context,
        [](gpointer data) {
            auto *lookup = static_cast<Lookup *>(data);
            g_cancellable_cancel(lookup->cancellable);
            GSource *timeout = g_timeout_source_new(kDismissalWaitMs);
            g_source_set_callback(
                timeout,
                [](gpointer data) {
                    static_cast<Lookup *>(data)->givenUp = true;
                    return G_SOURCE_REMOVE;
                },
                lookup, nullptr);
            g_source_attach(timeout, lookup->context);
            g_source_unref(timeout);
            return G_SOURCE_REMOVE;
        },
        _lookup);
}

std::optional<std::string> SecretServiceStore::readSecret(const std::string &key) const
{
    // The lookup may wait on the keyring's password prompt for as long as
    // the user takes; it runs in a context of this thread's own, which
    // cancel() reaches.
    auto *lookup = new Lookup{g_main_context_new(), _cancellable};
    g_main_context_push_thread_default(lookup->context);
    {
        std::lock_guard guard(_lock);
        _lookup = lookup;
        if (_cancelled)
            g_cancellable_cancel(_cancellable);
    }
    secret_password_lookup(
        schema(), _cancellable,
        [](GObject *, GAsyncResult *done, gpointer data) {
            auto *lookup = static_cast<Lookup *>(data);
            if (lookup->abandoned) {
                g_main_context_unref(lookup->context);
                delete lookup;
                return;
            }
            lookup->result = G_ASYNC_RESULT(g_object_ref(done));
        },
        lookup, "service", kService, "account", key.c_str(), nullptr);
    while (!lookup->result && !lookup->givenUp)
        g_main_context_iteration(lookup->context, TRUE);
    {
        std::lock_guard guard(_lock);
        _lookup = nullptr;
        if (_cancelled) // also when the lookup ended before the cancellation reached it
            g_cancellable_cancel(_cancellable);
    }
    g_main_context_pop_thread_default(lookup->context);
    if (!lookup->result) {
        lookup->abandoned = true; // the keyring still holds it; its answer frees it
        return std::nullopt;
    }
    GAsyncResult *result = lookup->result;
    g_main_context_unref(lookup->context);
    delete lookup;
    GError *rawError = nullptr;
    std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_finish(result, &rawError));
    g_object_unref(result);
    Error error(rawError);
    if (error || !value)
        return std::nullopt;
    gsize length = 0;
    const gchar *bytes = secret_value_get(value.get(), &length);
    if (!bytes || !g_utf8_validate(bytes, static_cast<gssize>(length), nullptr))
        return std::nullopt;
    return std::string(bytes, length);
}

std::optional<std::string> SecretServiceStore::writeSecret(const std::string &key, const std::string &value) const
{
    GError *rawError = nullptr;
    std::unique_ptr<SecretService, ObjectUnref> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, _cancellable, &rawError));
    Error error(rawError);
    if (!service)
        return messageOf(error, "The Secret Service is not available");

    std::unique_ptr<SecretCollection, ObjectUnref> collection(secret_collection_for_alias_sync(
        service.get(), _collectionAlias.c_str(), SECRET_COLLECTION_NONE, _cancellable, &rawError));
    error.reset(rawError);
    if (!collection)
        return messageOf(error, "There is no keyring to store the secret in: create one, then try again");

    auto attributes = attributesFor(key);
    std::unique_ptr<SecretValue, ValueUnref> secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    const std::string label = std::string(kService) + " " + key;
    rawError = nullptr;
    std::unique_ptr<SecretItem, ObjectUnref> stored(
        secret_item_create_sync(collection.get(), schema(), attributes.get(), label.c_str(), secret.get(),
                                SECRET_ITEM_CREATE_REPLACE, _cancellable, &rawError));
    error.reset(rawError);
    if (!stored)
        return messageOf(error, "The secret could not be stored");

    // The new value is in place; only now can older items of the key go.
    const char *storedPath = g_dbus_proxy_get_object_path(G_DBUS_PROXY(stored.get()));
    rawError = nullptr;
    std::unique_ptr<GList, ItemListFree> items(secret_service_search_sync(service.get(), schema(), attributes.get(),
                                                                          SECRET_SEARCH_ALL, _cancellable, &rawError));
    error.reset(rawError);
    for (GList *entry = items.get(); entry; entry = entry->next) {
        auto *item = static_cast<SecretItem *>(entry->data);
        if (g_strcmp0(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)), storedPath) == 0)
            continue;
        rawError = nullptr;
        secret_item_delete_sync(item, _cancellable, &rawError);
        if (rawError) // a leftover that cannot go (a locked keyring) does not undo the write
            g_error_free(rawError);
    }
    return std::nullopt;
}

void SecretServiceStore::deleteSecret(const std::string &key) const
{
    GError *rawError = nullptr;
    // Clears every matching item, so a key never ends up with two.
    secret_password_clear_sync(schema(), _cancellable, &rawError, "service", kService, "account", key.c_str(), nullptr);
    if (rawError)
        g_error_free(rawError);
}

} // namespace palimo::runner
