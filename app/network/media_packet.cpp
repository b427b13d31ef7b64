#include "media_packet.h"

#include "app/network/protocol_format_error.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

namespace palimo::app {

namespace {
constexpr std::uint8_t kMagic[4] = {0x50, 0x4C, 0x4D, 0x33};
constexpr std::uint8_t kProtocolVersion = 3;
} // namespace

MediaPacket::MediaPacket(MediaPacketType type, std::uint16_t flags, std::int64_t pts, engine::Bytes payload)
    : _type(type), _flags(flags), _pts(pts), _payload(std::move(payload))
{}

QByteArray MediaPacket::encode() const
{
    QByteArray out(static_cast<qsizetype>(encodedSize()), Qt::Uninitialized);
    encodeInto(reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

void MediaPacket::encodeInto(std::uint8_t *out) const
{
    std::memcpy(out, kMagic, 4);
    out[4] = kProtocolVersion;
    out[5] = _type.value();
    qToBigEndian(_flags, out + 6);
    qToBigEndian(_pts, out + 8);
    if (!_payload.empty())
        std::memcpy(out + kHeaderSize, _payload.data(), _payload.size());
}

MediaPacket MediaPacket::decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kHeaderSize)
        throw ProtocolFormatError(QStringLiteral("PLM3 packet is shorter than its header"));
    if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()))
        throw ProtocolFormatError(QStringLiteral("Peer is not using the secure PLM3 protocol"));
    if (bytes[4] != kProtocolVersion)
        throw ProtocolFormatError(QStringLiteral("Unsupported PLM3 protocol version ") + QString::number(bytes[4]));
    const auto type = MediaPacketType::fromValue(bytes[5]);
    if (!type)
        throw ProtocolFormatError(QStringLiteral("Unknown PLM3 packet type ") + QString::number(bytes[5]));
    const auto flags = qFromBigEndian<std::uint16_t>(bytes.data() + 6);
    const auto pts = qFromBigEndian<std::int64_t>(bytes.data() + 8);
    const auto payload = bytes.subspan(kHeaderSize);
    return MediaPacket(*type, flags, pts, engine::Bytes(std::vector<std::uint8_t>(payload.begin(), payload.end())));
}

} // namespace palimo::app
