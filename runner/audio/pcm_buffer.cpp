#include "runner/audio/pcm_buffer.h"

#include <new>

namespace palimo::runner {

std::shared_ptr<PcmBuffer> PcmBuffer::create(std::uint32_t channels, std::int64_t capacity)
{
    if (channels == 0 || capacity <= 0)
        return nullptr;
    try {
        return std::make_shared<PcmBuffer>(channels, capacity);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

PcmBuffer::PcmBuffer(std::uint32_t channels, std::int64_t capacity)
    : _channels(channels), _capacity(capacity), _samples(static_cast<std::size_t>(channels * capacity))
{}

} // namespace palimo::runner
