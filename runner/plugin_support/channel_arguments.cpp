#include "channel_arguments.h"

#include <cmath>
#include <limits>

namespace palimo::runner {

std::int64_t channelInt64(const engine::Value &number)
{
    if (number.isInt())
        return number.asInt();
    const double value = number.asDouble();
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::uint32_t channelUInt32(const engine::Value &number)
{
    const std::int64_t value = channelInt64(number);
    if (value < 0)
        return 0;
    return value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(value);
}

} // namespace palimo::runner
