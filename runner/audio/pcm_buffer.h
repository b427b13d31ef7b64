#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace palimo::runner {

/// The PCM side of an audio configuration: 32-bit float samples, not
/// interleaved.
struct PcmFormat {
    double sampleRate = 0;
    std::uint32_t channels = 0;
};

/// A block of 32-bit float planar PCM: one plane of `capacity()` samples per
/// channel, of which the first `frameLength()` hold audio. Filled by the
/// decoder, then handed to the player node, which only reads it.
class PcmBuffer {
public:
    /// None when the memory cannot be had.
    static std::shared_ptr<PcmBuffer> create(std::uint32_t channels, std::int64_t capacity);

    PcmBuffer(std::uint32_t channels, std::int64_t capacity);

    std::uint32_t channels() const { return _channels; }
    std::int64_t capacity() const { return _capacity; }
    std::int64_t frameLength() const { return _frameLength; }
    void setFrameLength(std::int64_t frames) { _frameLength = frames; }

    float *channel(std::uint32_t index) { return _samples.data() + index * _capacity; }
    const float *channel(std::uint32_t index) const { return _samples.data() + index * _capacity; }

private:
    std::uint32_t _channels;
    std::int64_t _capacity;
    std::int64_t _frameLength = 0;
    std::vector<float> _samples; // channel after channel
};

} // namespace palimo::runner
