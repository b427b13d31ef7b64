#pragma once

#include <stdexcept>
#include <string>

namespace palimo::app {

/// A stored or generated identity that cannot be used (bad PEM, a key the TLS
/// context refuses, a failing crypto call).
class IdentityError : public std::runtime_error {
public:
    explicit IdentityError(const std::string &message) : std::runtime_error(message) {}
};

} // namespace palimo::app
