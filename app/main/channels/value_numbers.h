#pragma once

#include "engine/value.h"

#include <cstdint>
#include <optional>

namespace palimo::app {

/// A number from a host event as a 64-bit integer: an integer as it is, a
/// double truncated toward zero when it is finite and inside the integer's
/// range. Anything else (a text, NaN, an infinity, 1e300) is none, as if the
/// entry were absent: casting such a double is undefined.
std::optional<std::int64_t> checkedInteger(const engine::Value &value);

/// A number from a host event as a finite double; none for anything else.
std::optional<double> checkedFiniteNumber(const engine::Value &value);

} // namespace palimo::app
