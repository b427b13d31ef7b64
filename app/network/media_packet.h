#pragma once

#include "app/network/json_payload.h"
#include "app/network/media_packet_type.h"
#include "engine/value.h"

#include <QByteArray>

#include <cstdint>
#include <span>

namespace palimo::app {

/// One PLM3 packet: the 16-byte header's type, flags and pts, and the payload.
/// Immutable; the payload is owned by the packet (shared, never changed).
class MediaPacket {
public:
    static constexpr std::uint16_t keyframeFlag = 1;
    static constexpr std::size_t kHeaderSize = 16;

    MediaPacket(MediaPacketType type, std::uint16_t flags, std::int64_t pts, engine::Bytes payload);

    MediaPacketType type() const { return _type; }
    std::uint16_t flags() const { return _flags; }
    std::int64_t pts() const { return _pts; }
    const engine::Bytes &payload() const { return _payload; }
    bool isKeyframe() const { return (_flags & keyframeFlag) != 0; }

    /// Header and payload in one buffer of exactly 16 + payload bytes.
    QByteArray encode() const;
    /// 16 + payload bytes.
    std::size_t encodedSize() const { return kHeaderSize + _payload.size(); }
    /// Writes header and payload to `out`, which has room for `encodedSize()` bytes.
    void encodeInto(std::uint8_t *out) const;

    /// Decodes exactly one packet (a frame without its length prefix). The
    /// payload is copied, so it never aliases `bytes`. Throws ProtocolFormatError.
    static MediaPacket decode(std::span<const std::uint8_t> bytes);

    /// See `encodeJsonPayload`.
    static engine::Bytes jsonPayload(const Json &object) { return encodeJsonPayload(object); }
    /// See `decodeJsonPayload`.
    static Json decodeJson(std::span<const std::uint8_t> bytes) { return decodeJsonPayload(bytes); }

private:
    MediaPacketType _type;
    std::uint16_t _flags;
    std::int64_t _pts;
    engine::Bytes _payload;
};

} // namespace palimo::app
