// The receive path of one connection: bytes cut into frames, frames decoded
// into packets, and the payloads the receiver reads parsed as it would.
#include "app/network/frame_buffer.h"
#include "app/network/media_packet.h"
#include "app/network/media_payloads.h"
#include "app/network/protocol_format_error.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace palimo::app;

namespace {

bool isJsonType(MediaPacketType type)
{
    switch (type) {
    case MediaPacketType::hello:
    case MediaPacketType::pairRequest:
    case MediaPacketType::pairConfirm:
    case MediaPacketType::streamStats:
        return true;
    default:
        return false;
    }
}

void handleFrame(std::span<const std::uint8_t> frame)
{
    try {
        const MediaPacket packet = MediaPacket::decode(frame);
        const auto payload = packet.payload().span();
        if (isJsonType(packet.type()))
            (void)MediaPacket::decodeJson(payload);
        else if (packet.type() == MediaPacketType::streamEvent)
            (void)parseStreamEvent(payload);
        else if (packet.type() == MediaPacketType::aacConfig)
            (void)parseAacConfig(payload);
    } catch (const ProtocolFormatError &) {
        // The receiver drops the connection; nothing else may escape.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the read size, so frames also arrive split across
    // reads and several to a read.
    const std::size_t chunk = 1 + data[0] % 64;
    FrameBuffer buffer;
    for (std::size_t offset = 1; offset < size; offset += chunk) {
        const std::size_t count = std::min(chunk, size - offset);
        buffer.append(std::span(data + offset, count));
        for (;;) {
            const FrameBuffer::Next next = buffer.next();
            if (next.kind == FrameBuffer::Next::NeedMore || next.kind == FrameBuffer::Next::InvalidLength)
                break;
            handleFrame(next.frame);
            buffer.consumeFrame();
        }
    }
    return 0;
}
