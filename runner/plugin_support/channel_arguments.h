#pragma once

#include "engine/value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace palimo::runner {

/// The entries of one channel call's map argument, read the way every host
/// plugin reads them: an entry that is missing or of another kind, or any
/// entry of an argument that is no map, reads as none.
///
/// Numbers from App arrive as integers or doubles. The integer readers take
/// an integer as it is and truncate and saturate a double, so that no value
/// (NaN, infinities, huge numbers) is undefined to convert; NaN becomes 0.
class ChannelArguments {
public:
    explicit ChannelArguments(const engine::Value &arguments) : _arguments(arguments) {}

    std::optional<engine::Bytes> bytes(const char *key) const;
    std::optional<std::string> text(const char *key) const;
    /// Any number, as a double.
    std::optional<double> number(const char *key) const;
    /// Any number, as a 64-bit integer.
    std::optional<std::int64_t> int64(const char *key) const;
    /// Any number, as an integer clamped to 0 ... 2^32 - 1.
    std::optional<std::uint32_t> uint32(const char *key) const;
    /// Only an integer: a double, even 5.0, reads as none.
    std::optional<std::int64_t> integer(const char *key) const;

private:
    const engine::Value *entry(const char *key) const;

    const engine::Value &_arguments;
};

} // namespace palimo::runner
