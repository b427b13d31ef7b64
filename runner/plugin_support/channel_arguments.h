#pragma once

#include "engine/value.h"

#include <cstdint>

namespace palimo::runner {

/// Numbers from App arrive as integers or doubles. Doubles are truncated and
/// saturated, so that no value (NaN, infinities, huge numbers) is undefined to
/// convert; NaN becomes 0. `number` must be a number.
std::int64_t channelInt64(const engine::Value &number);
/// The same, clamped to 0 ... 2^32 - 1.
std::uint32_t channelUInt32(const engine::Value &number);

} // namespace palimo::runner
