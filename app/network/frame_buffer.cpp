#include "frame_buffer.h"

#include "app/network/media_packet.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace palimo::app {

namespace {
constexpr std::size_t kInitialCapacity = 64 * 1024;
constexpr std::size_t kPrefixSize = 4;
} // namespace

QByteArray FrameBuffer::encodeFrame(const MediaPacket &packet)
{
    const std::size_t size = packet.encodedSize();
    QByteArray frame(static_cast<qsizetype>(kPrefixSize + size), Qt::Uninitialized);
    auto *out = reinterpret_cast<std::uint8_t *>(frame.data());
    qToBigEndian(static_cast<std::uint32_t>(size), out);
    packet.encodeInto(out + kPrefixSize);
    return frame;
}

std::uint8_t *FrameBuffer::prepareAppend(std::size_t count)
{
    if (_begin == _end)
        _begin = _end = 0;
    if (_capacity - _end >= count)
        return _data.get() + _end;
    const std::size_t live = size();
    if ((live + count) * 2 <= _capacity) {
        // At least half the buffer was consumed since the last move, so the
        // move costs no more than the bytes that were read meanwhile.
        std::memmove(_data.get(), _data.get() + _begin, live);
    } else {
        const std::size_t capacity = std::max({kInitialCapacity, 2 * (live + count), 2 * _capacity});
        auto data = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
        if (live > 0)
            std::memcpy(data.get(), _data.get() + _begin, live);
        _data = std::move(data);
        _capacity = capacity;
    }
    _begin = 0;
    _end = live;
    return _data.get() + _end;
}

void FrameBuffer::commitAppend(std::size_t count)
{
    _end = std::min(_capacity, _end + count);
}

void FrameBuffer::append(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    std::memcpy(prepareAppend(bytes.size()), bytes.data(), bytes.size());
    commitAppend(bytes.size());
}

FrameBuffer::Next FrameBuffer::next()
{
    if (_expectedLength == 0) {
        if (size() < kPrefixSize)
            return {};
        const auto length = qFromBigEndian<std::int32_t>(_data.get() + _begin);
        if (length <= 0 || length > kMaxFrameLength) {
            reset();
            return {Next::InvalidLength, {}, length};
        }
        _expectedLength = length;
        _begin += kPrefixSize;
    }
    if (size() < static_cast<std::size_t>(_expectedLength))
        return {};
    return {Next::Frame, {_data.get() + _begin, static_cast<std::size_t>(_expectedLength)}, 0};
}

void FrameBuffer::consumeFrame()
{
    _begin += static_cast<std::size_t>(_expectedLength);
    _expectedLength = 0;
    if (_begin == _end)
        _begin = _end = 0;
}

void FrameBuffer::reset()
{
    _begin = _end = 0;
    _expectedLength = 0;
}

} // namespace palimo::app
