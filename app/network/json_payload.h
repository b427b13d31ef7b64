#pragma once

#include "engine/value.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace palimo::app {

/// JSON values of PLM3 control payloads; objects keep their insertion order.
using Json = nlohmann::ordered_json;

/// Largest JSON control payload, in bytes, in either direction.
inline constexpr std::size_t kMaxJsonPayload = 65536;

/// `object` as compact UTF-8 JSON in insertion order. Throws
/// ProtocolFormatError above 64 KB or when it is not an object.
engine::Bytes encodeJsonPayload(const Json &object);

/// Parses a JSON control payload: size limit, strict UTF-8, JSON syntax, an
/// object. Throws ProtocolFormatError.
Json decodeJsonPayload(std::span<const std::uint8_t> bytes);

} // namespace palimo::app
