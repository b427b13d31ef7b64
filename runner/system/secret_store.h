#pragma once

#include <optional>
#include <string>

namespace palimo::runner {

/// The user's secrets by key. Implementations are called from one worker
/// queue at a time and may block (on D-Bus, on a prompting keyring).
class SecretStore {
public:
    virtual ~SecretStore() = default;

    /// The stored text; nullopt when there is none or it cannot be read.
    virtual std::optional<std::string> readSecret(const std::string &key) const = 0;
    /// Stores `value` under `key`; the error text on failure, nullopt on
    /// success. A failed write leaves the old value in place.
    virtual std::optional<std::string> writeSecret(const std::string &key, const std::string &value) const = 0;
    /// Deletes the value; an absent item or a failure is not reported.
    virtual void deleteSecret(const std::string &key) const = 0;
    /// Ends the call that is waiting (on a keyring's password prompt, say) and
    /// makes every later call fail at once, so that the queue the calls run
    /// on can be joined. Any thread; for the end of the process.
    virtual void cancel() const {}
};

} // namespace palimo::runner
