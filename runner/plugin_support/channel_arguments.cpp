#include "channel_arguments.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace palimo::runner {

namespace {

// 2^63: exactly representable, the first double past the largest integer.
constexpr double kInt64Limit = 9223372036854775808.0;

std::int64_t saturatedInt64(const engine::Value &number)
{
    if (number.isInt())
        return number.asInt();
    const double value = number.asDouble();
    if (std::isnan(value))
        return 0;
    if (value >= kInt64Limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -kInt64Limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

const engine::Value *ChannelArguments::entry(const char *key) const
{
    return _arguments.isMap() ? _arguments.find(key) : nullptr;
}

std::optional<engine::Bytes> ChannelArguments::bytes(const char *key) const
{
    const engine::Value *value = entry(key);
    if (!value || !value->isBytes())
        return std::nullopt;
    return value->asBytes();
}

std::optional<std::string> ChannelArguments::text(const char *key) const
{
    const engine::Value *value = entry(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->asString();
}

std::optional<double> ChannelArguments::number(const char *key) const
{
    const engine::Value *value = entry(key);
    return value ? value->toDouble() : std::nullopt;
}

std::optional<std::int64_t> ChannelArguments::int64(const char *key) const
{
    const engine::Value *value = entry(key);
    if (!value || !value->isNumber())
        return std::nullopt;
    return saturatedInt64(*value);
}

std::optional<std::uint32_t> ChannelArguments::uint32(const char *key) const
{
    const std::optional<std::int64_t> value = int64(key);
    if (!value)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(*value, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::int64_t> ChannelArguments::integer(const char *key) const
{
    const engine::Value *value = entry(key);
    if (!value || !value->isInt())
        return std::nullopt;
    return value->asInt();
}

} // namespace palimo::runner
