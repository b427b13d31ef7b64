#pragma once

#include "runner/system/secret_store.h"

#include <string>

namespace palimo::runner {

/// The user's secrets on the Secret Service (libsecret): one item per key with
/// the attributes service = "palimo_desk" and account = the key; the value is
/// the UTF-8 text itself. Calls are synchronous D-Bus calls on the calling
/// thread, each bounded by D-Bus's default reply timeout.
class KeychainSecretStore : public SecretStore {
public:
    static constexpr const char *kService = "palimo_desk";
    static constexpr const char *kDefaultCollection = "default";

    /// `collectionAlias`: the collection new items go to.
    explicit KeychainSecretStore(std::string collectionAlias = kDefaultCollection);

    /// nullopt also when the service does not answer or the stored bytes are
    /// not valid UTF-8.
    std::optional<std::string> readSecret(const std::string &key) const override;

    /// Stores the new item first (replacing one with the same attributes in
    /// the collection), then removes every other item with those attributes,
    /// so a key ends with one item and a failed store loses nothing.
    std::optional<std::string> writeSecret(const std::string &key, const std::string &value) const override;

    /// Deletes every item of the key, in any collection.
    void deleteSecret(const std::string &key) const override;

private:
    std::string _collectionAlias;
};

} // namespace palimo::runner
