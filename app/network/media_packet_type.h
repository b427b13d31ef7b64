#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace palimo::app {

/// The 16 PLM3 packet types. Converts to and from its enumerator, so
/// `packet.type() == MediaPacketType::ping` and `switch (packet.type())` work.
class MediaPacketType {
public:
    enum Member : std::uint8_t {
        hello = 1,
        accept = 2,
        reject = 3,
        streamEvent = 4,
        pairRequest = 5,
        pairChallenge = 6,
        pairConfirm = 7,
        pairAccept = 8,
        ping = 9,
        pong = 10,
        h264Config = 16,
        h264AccessUnit = 17,
        aacConfig = 32,
        aacAccessUnit = 33,
        receiverControl = 48,
        streamStats = 49,
    };

    /// Every member in declaration order; a member's index is its position here.
    static const std::array<MediaPacketType, 16> values;

    constexpr MediaPacketType(Member member) : _member(member) {}
    constexpr operator Member() const { return _member; }

    /// The one-byte wire value.
    constexpr std::uint8_t value() const { return static_cast<std::uint8_t>(_member); }
    int index() const;
    /// The member's name, e.g. "h264AccessUnit".
    const char *name() const;
    /// "MediaPacketType." followed by the name.
    QString toString() const;

    /// The member with that wire value, or nullopt.
    static std::optional<MediaPacketType> fromValue(int value);

private:
    Member _member;
};

} // namespace palimo::app
