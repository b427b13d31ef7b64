#pragma once

#include <stdexcept>
#include <string>

namespace palimo::app {

/// An error reply (or a missing handler) of the host's secret store on
/// `palimo_desk/mac_system`. `what()` is "<code>: <message>".
class SecretStoreError : public std::runtime_error {
public:
    SecretStoreError(std::string code, std::string message)
        : std::runtime_error(code + ": " + message), _code(std::move(code)), _message(std::move(message))
    {}

    const std::string &code() const { return _code; }
    const std::string &message() const { return _message; }

private:
    std::string _code;
    std::string _message;
};

/// "paired_devices" that is not valid JSON. The parser's own message quotes
/// the text it read, which holds credentials, so only the position is kept.
class StoredDevicesError : public std::runtime_error {
public:
    explicit StoredDevicesError(std::size_t byte)
        : std::runtime_error("The stored paired devices are not valid JSON (at byte " + std::to_string(byte) + ")")
    {}
    StoredDevicesError() : std::runtime_error("The stored paired devices are not valid JSON") {}
};

} // namespace palimo::app
