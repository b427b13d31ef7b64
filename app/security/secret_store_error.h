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

} // namespace palimo::app
