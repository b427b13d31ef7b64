#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "engine/value.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palimo::test {

/// The host's answer to a "getSecret" or "setSecret" call whose arguments are
/// not a key (and a value) as texts: "ARGUMENT"; none for a well-formed call.
std::optional<engine::MethodResult> malformedSecretCall(const std::string &method, const engine::Value &arguments);

/// An in-memory stand-in for the host's secret store: answers "getSecret" and
/// "setSecret" on the host end of `palimo_desk/mac_system` as the host does
/// (nil for a missing key, "ARGUMENT" for bad arguments), records every call,
/// and can be told to fail writes or to reply odd values.
class FakeSecretStore {
public:
    explicit FakeSecretStore(engine::BinaryMessenger &hostMessenger);
    ~FakeSecretStore();

    std::map<std::string, std::string> secrets;
    /// Keys of the "setSecret" calls, in the order they came.
    std::vector<std::string> writes;
    /// Keys of the "getSecret" calls, in the order they came.
    std::vector<std::string> reads;
    /// Writes of these keys reply "KEYCHAIN" and store nothing.
    std::set<std::string> failingWrites;
    /// Reads of these keys reply this value instead of the stored text.
    std::map<std::string, engine::Value> replyOverrides;

    std::optional<std::string> get(const std::string &key) const;

    /// Stores a ready identity ("receiver_id", "tls_certificate",
    /// "tls_private_key") so that `SecurePairingManager::initialize` loads it
    /// instead of generating an RSA 3072 pair: the test identity of
    /// "Palimo-<id>" (`testIdentityPem`).
    void preloadIdentity(const std::string &receiverId = "TestReceiverABCDEFGH2345");

private:
    engine::MethodChannel _channel;
};

} // namespace palimo::test
