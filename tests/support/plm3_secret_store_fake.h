#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <map>
#include <string>
#include <vector>

namespace palimo::test {

/// The host end of `palimo_desk/mac_system` for secrets, kept in memory:
/// `getSecret` (bare key) and `setSecret` ({"key", "value"}), replying at once.
class Plm3SecretStore {
public:
    explicit Plm3SecretStore(engine::BinaryMessenger &hostMessenger);
    ~Plm3SecretStore();

    std::map<std::string, std::string> secrets;
    /// Keys in the order `setSecret` wrote them.
    std::vector<std::string> writes;
    /// When set, `setSecret` replies this "KEYCHAIN" error and stores nothing.
    std::string failWrites;

private:
    engine::MethodChannel _channel;
};

} // namespace palimo::test
