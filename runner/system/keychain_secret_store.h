#pragma once

#include <optional>
#include <string>

namespace palimo::runner {

/// The user's secrets on the Secret Service: one item per key with the
/// attributes service = "palimo_desk" and account = the key; the value is the
/// UTF-8 text itself. Calls are synchronous and run on the calling thread.
class KeychainSecretStore {
public:
    static constexpr const char *kService = "palimo_desk";

    /// The stored text; nullopt when there is no item, the service does not
    /// answer, or the stored bytes are not valid UTF-8.
    std::optional<std::string> readSecret(const std::string &key) const;

    /// Replaces the item: deletes any old one, then adds the new value.
    /// Returns the service's error text when the add fails (the old value is
    /// gone by then), nullopt on success.
    std::optional<std::string> writeSecret(const std::string &key, const std::string &value) const;

    /// Deletes the item; an absent item or a failure is not reported.
    void deleteSecret(const std::string &key) const;
};

} // namespace palimo::runner
