#include "value_numbers.h"

#include <cmath>

namespace palimo::app {

namespace {
// 2^63: exactly representable, the first double past the largest integer.
constexpr double kIntegerLimit = 9223372036854775808.0;
} // namespace

std::optional<std::int64_t> checkedInteger(const engine::Value &value)
{
    if (value.isInt())
        return value.asInt();
    if (!value.isDouble())
        return std::nullopt;
    const double number = std::trunc(value.asDouble());
    // NaN fails both comparisons.
    if (!(number >= -kIntegerLimit && number < kIntegerLimit))
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<double> checkedFiniteNumber(const engine::Value &value)
{
    const std::optional<double> number = value.toDouble();
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

} // namespace palimo::app
