#pragma once

#include "runner/system/secret_store.h"

#include <gio/gio.h>

#include <mutex>

#include <string>

namespace palimo::runner {

/// The user's secrets on the Secret Service (libsecret): one item per key with
/// the attributes service = "palimo_desk" and account = the key; the value is
/// the UTF-8 text itself. Calls are synchronous D-Bus calls on the calling
/// thread. A read has no time limit of its own: it may wait on the keyring's
/// password prompt for as long as the user takes, and ends when the prompt is
/// answered or `cancel` is called (then within `kDismissalWaitMs`, should the
/// keyring not take its prompt down).
class SecretServiceStore : public SecretStore {
public:
    static constexpr const char *kService = "palimo_desk";
    static constexpr const char *kDefaultCollection = "default";

    /// `collectionAlias`: the collection new items go to.
    explicit SecretServiceStore(std::string collectionAlias = kDefaultCollection);
    ~SecretServiceStore() override;
    SecretServiceStore(const SecretServiceStore &) = delete;
    SecretServiceStore &operator=(const SecretServiceStore &) = delete;

    /// nullopt also when the service does not answer or the stored bytes are
    /// not valid UTF-8.
    std::optional<std::string> readSecret(const std::string &key) const override;

    /// Stores the new item first (replacing one with the same attributes in
    /// the collection), then removes every other item with those attributes,
    /// so a key ends with one item and a failed store loses nothing. The
    /// error text says in a user's words when the keyring is locked or none
    /// is available, else it is the keyring's own.
    std::optional<std::string> writeSecret(const std::string &key, const std::string &value) const override;

    /// Deletes every item of the key, in any collection.
    void deleteSecret(const std::string &key) const override;

    /// Cancels the D-Bus call or password prompt in progress; every later
    /// call fails at once (a read finds nothing).
    void cancel() const override;

private:
    std::string _collectionAlias;
    /// One lookup in its own main context; its fields are touched only on the
    /// thread that runs it (inside its context's callbacks, or between them).
    struct Lookup {
        GMainContext *context;
        GCancellable *cancellable;
        GAsyncResult *result = nullptr;
        bool givenUp = false;
        bool abandoned = false;
    };
    /// How long a cancelled lookup waits for the keyring to take its prompt down.
    static constexpr guint kDismissalWaitMs = 2000;

    GCancellable *_cancellable; // owned
    mutable std::mutex _lock;   // guards _cancelled and _lookup (the pointer)
    mutable bool _cancelled = false;
    mutable Lookup *_lookup = nullptr;
};

} // namespace palimo::runner
