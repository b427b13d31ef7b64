#pragma once

#include "runner/audio/pcm_buffer.h"
#include "runner/media/av_handles.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace palimo::runner {

/// AAC-LC to 32-bit float planar PCM for one configuration, on libavcodec's
/// AAC decoder. Decoded audio whose layout or rate differs from the
/// configured PCM format is converted to it with libswresample.
/// Not thread-safe: one owner thread (the audio player's queue).
class AacDecoder {
public:
    /// The highest channel count the output can render.
    static constexpr std::uint32_t kMaxChannels = 8;

    /// None when the decoder cannot be made for this configuration: an
    /// AudioSpecificConfig the decoder rejects, more than `kMaxChannels`
    /// channels, or a sample rate outside what the decoder takes.
    static std::unique_ptr<AacDecoder> create(std::span<const std::uint8_t> audioSpecificConfig, PcmFormat format);

    ~AacDecoder();
    AacDecoder(const AacDecoder &) = delete;
    AacDecoder &operator=(const AacDecoder &) = delete;

    const PcmFormat &pcmFormat() const { return _format; }

    /// Decodes one access unit into `output` (frame length set to the samples
    /// written, at most its capacity). Returns false when decoding failed;
    /// `error` then holds the decoder's text, or stays empty when it gave
    /// none. Returning true with 0 frames means the unit gave no samples.
    bool decode(std::span<const std::uint8_t> accessUnit, PcmBuffer &output, std::optional<std::string> &error);

private:
    AacDecoder() = default;
    bool _copyFrame(const AVFrame &frame, PcmBuffer &output, std::optional<std::string> &error);
    bool _convertFrame(const AVFrame &frame, PcmBuffer &output, std::optional<std::string> &error);

    PcmFormat _format;
    AvCodecContextPtr _context;
    AvPacketPtr _packet;
    AvFramePtr _frame;
    // Made for the first decoded frame whose layout or rate differs from _format.
    SwrContextPtr _resampler;
    int _resamplerInputRate = 0;
    std::uint64_t _resamplerInputLayoutMask = 0;
    int _resamplerInputChannels = 0;
};

} // namespace palimo::runner
