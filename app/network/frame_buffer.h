#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace palimo::app {

class MediaPacket;

/// The receive buffer of one connection, which cuts the PLM3 byte stream into
/// frames (a 4-byte signed big-endian length, then that many bytes).
///
/// Bytes are read straight into the buffer's tail (`prepareAppend` then
/// `commitAppend`). Consumed bytes are skipped by a read offset; the unread rest
/// moves to the front only when the tail runs out of room and the buffer is at
/// most half full, so the work stays linear in the data received.
class FrameBuffer {
public:
    static constexpr std::int32_t kMaxFrameLength = 10 * 1024 * 1024;

    struct Next {
        enum Kind { NeedMore, Frame, InvalidLength };
        Kind kind = NeedMore;
        /// The frame's bytes (for Frame); valid until the buffer is next changed.
        std::span<const std::uint8_t> frame;
        /// The refused length (for InvalidLength).
        std::int32_t length = 0;
    };

    /// The frame of `packet` as it goes on the wire: the 4-byte big-endian
    /// length, then the packet, built in one buffer of its final size.
    static QByteArray encodeFrame(const MediaPacket &packet);

    /// Room for at least `count` more bytes at the tail; write them there and
    /// call `commitAppend` with the number actually written.
    std::uint8_t *prepareAppend(std::size_t count);
    void commitAppend(std::size_t count);
    void append(std::span<const std::uint8_t> bytes);

    /// The next step of the parser. A complete frame stays in the buffer until
    /// `consumeFrame`. An invalid length empties the buffer (the parser then
    /// starts over at the next byte that arrives).
    Next next();
    void consumeFrame();

    /// Empties the buffer and forgets a length prefix already read.
    void reset();

    std::size_t size() const { return _end - _begin; }
    /// The length of the frame being collected; 0 while a length prefix is awaited.
    std::int32_t expectedLength() const { return _expectedLength; }

private:
    std::unique_ptr<std::uint8_t[]> _data;
    std::size_t _capacity = 0;
    std::size_t _begin = 0;
    std::size_t _end = 0;
    std::int32_t _expectedLength = 0;
};

} // namespace palimo::app
