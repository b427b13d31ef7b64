#pragma once

#include "app/network/media_packet_type.h"
#include "engine/value.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>

namespace palimo::app {

/// JSON values of PLM3 control payloads; objects keep their insertion order.
using Json = nlohmann::ordered_json;

/// One PLM3 packet: the 16-byte header's type, flags and pts, and the payload.
/// Immutable; the payload is owned by the packet (shared, never changed).
class MediaPacket {
public:
    static constexpr std::uint16_t keyframeFlag = 1;
    static constexpr std::size_t headerSize = 16;
    /// Largest JSON control payload, in bytes.
    static constexpr std::size_t maxJsonPayload = 65536;

    MediaPacket(MediaPacketType type, std::uint16_t flags, std::int64_t pts, engine::Bytes payload);

    MediaPacketType type() const { return _type; }
    std::uint16_t flags() const { return _flags; }
    std::int64_t pts() const { return _pts; }
    const engine::Bytes &payload() const { return _payload; }
    bool isKeyframe() const { return (_flags & keyframeFlag) != 0; }

    /// Header and payload in one buffer of exactly 16 + payload bytes.
    QByteArray encode() const;

    /// Decodes exactly one packet (a frame without its length prefix). The
    /// payload is copied, so it never aliases `bytes`. Throws ProtocolFormatError.
    static MediaPacket decode(std::span<const std::uint8_t> bytes);

    /// `object` as compact UTF-8 JSON in insertion order. Throws
    /// ProtocolFormatError above 64 KB.
    static engine::Bytes jsonPayload(const Json &object);

    /// Parses a JSON control payload: size limit, strict UTF-8, JSON syntax,
    /// object. Throws ProtocolFormatError.
    static Json decodeJson(std::span<const std::uint8_t> bytes);

private:
    MediaPacketType _type;
    std::uint16_t _flags;
    std::int64_t _pts;
    engine::Bytes _payload;
};

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool isValidUtf8(std::span<const std::uint8_t> bytes);

} // namespace palimo::app
