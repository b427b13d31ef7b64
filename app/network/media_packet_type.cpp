#include "media_packet_type.h"

namespace palimo::app {

const std::array<MediaPacketType, 16> MediaPacketType::values = {
    hello, accept, reject,     streamEvent,    pairRequest, pairChallenge, pairConfirm,     pairAccept,
    ping,  pong,   h264Config, h264AccessUnit, aacConfig,   aacAccessUnit, receiverControl, streamStats,
};

int MediaPacketType::index() const
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i]._member == _member)
            return static_cast<int>(i);
    }
    return -1;
}

const char *MediaPacketType::name() const
{
    switch (_member) {
    case hello:
        return "hello";
    case accept:
        return "accept";
    case reject:
        return "reject";
    case streamEvent:
        return "streamEvent";
    case pairRequest:
        return "pairRequest";
    case pairChallenge:
        return "pairChallenge";
    case pairConfirm:
        return "pairConfirm";
    case pairAccept:
        return "pairAccept";
    case ping:
        return "ping";
    case pong:
        return "pong";
    case h264Config:
        return "h264Config";
    case h264AccessUnit:
        return "h264AccessUnit";
    case aacConfig:
        return "aacConfig";
    case aacAccessUnit:
        return "aacAccessUnit";
    case receiverControl:
        return "receiverControl";
    case streamStats:
        return "streamStats";
    }
    return "unknown";
}

QString MediaPacketType::toString() const
{
    return QStringLiteral("MediaPacketType.") + QLatin1String(name());
}

std::optional<MediaPacketType> MediaPacketType::fromValue(int value)
{
    for (MediaPacketType type : values) {
        if (type.value() == value)
            return type;
    }
    return std::nullopt;
}

} // namespace palimo::app
