#pragma once

#include <stdexcept>
#include <string>

namespace palimo::app {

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
