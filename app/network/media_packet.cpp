#include "media_packet.h"

#include "app/network/protocol_format_error.h"

#include <cstring>
#include <vector>

namespace palimo::app {

namespace {

constexpr std::uint8_t magic[4] = {0x50, 0x4C, 0x4D, 0x33};
constexpr std::uint8_t protocolVersion = 3;

const QString tooLargeMessage = QStringLiteral("PLM3 control payload exceeds 64 KB");

} // namespace

MediaPacket::MediaPacket(MediaPacketType type, std::uint16_t flags, std::int64_t pts, engine::Bytes payload)
    : _type(type), _flags(flags), _pts(pts), _payload(std::move(payload))
{}

QByteArray MediaPacket::encode() const
{
    QByteArray out(static_cast<qsizetype>(headerSize + _payload.size()), Qt::Uninitialized);
    auto *p = reinterpret_cast<std::uint8_t *>(out.data());
    std::memcpy(p, magic, 4);
    p[4] = protocolVersion;
    p[5] = _type.value();
    p[6] = static_cast<std::uint8_t>(_flags >> 8);
    p[7] = static_cast<std::uint8_t>(_flags);
    const auto pts = static_cast<std::uint64_t>(_pts);
    for (int i = 0; i < 8; ++i)
        p[8 + i] = static_cast<std::uint8_t>(pts >> (56 - 8 * i));
    if (!_payload.empty())
        std::memcpy(p + headerSize, _payload.data(), _payload.size());
    return out;
}

MediaPacket MediaPacket::decode(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < headerSize)
        throw ProtocolFormatError(QStringLiteral("PLM3 packet is shorter than its header"));
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] != magic[i])
            throw ProtocolFormatError(QStringLiteral("Peer is not using the secure PLM3 protocol"));
    }
    if (bytes[4] != protocolVersion)
        throw ProtocolFormatError(QStringLiteral("Unsupported PLM3 protocol version ") + QString::number(bytes[4]));
    const auto type = MediaPacketType::fromValue(bytes[5]);
    if (!type)
        throw ProtocolFormatError(QStringLiteral("Unknown PLM3 packet type ") + QString::number(bytes[5]));
    const auto flags = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::uint64_t pts = 0;
    for (int i = 8; i < 16; ++i)
        pts = (pts << 8) | bytes[i];
    auto payload = bytes.subspan(headerSize);
    return MediaPacket(*type, flags, static_cast<std::int64_t>(pts),
                       engine::Bytes(std::vector<std::uint8_t>(payload.begin(), payload.end())));
}

engine::Bytes MediaPacket::jsonPayload(const Json &object)
{
    if (!object.is_object())
        throw ProtocolFormatError(QStringLiteral("PLM3 control payload must be an object"));
    std::string text;
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception &error) {
        throw ProtocolFormatError(QString::fromUtf8(error.what()));
    }
    if (text.size() > maxJsonPayload)
        throw ProtocolFormatError(tooLargeMessage);
    return engine::Bytes(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

Json MediaPacket::decodeJson(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > maxJsonPayload)
        throw ProtocolFormatError(tooLargeMessage);
    if (!isValidUtf8(bytes))
        throw ProtocolFormatError(QStringLiteral("PLM3 control payload is not valid UTF-8"));
    Json value;
    try {
        value = Json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception &error) {
        throw ProtocolFormatError(QStringLiteral("Invalid JSON in PLM3 control payload: ") +
                                  QString::fromUtf8(error.what()));
    }
    if (!value.is_object())
        throw ProtocolFormatError(QStringLiteral("PLM3 control payload must be an object"));
    return value;
}

bool isValidUtf8(std::span<const std::uint8_t> bytes)
{
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint8_t low = 0x80, high = 0xBF; // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                low = 0xA0; // overlong
            else if (b == 0xED)
                high = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                low = 0x90; // overlong
            else if (b == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace palimo::app
