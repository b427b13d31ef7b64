#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace palimo::test {

/// An AAC stream as the phone sends it: the AudioSpecificConfig and the raw
/// access units, one per frame, without ADTS headers.
struct AacStream {
    std::vector<std::uint8_t> audioSpecificConfig;
    std::vector<std::vector<std::uint8_t>> frames;
    int sampleRate = 0;
    int channels = 0;
};

/// Splits an ADTS stream into raw frames and builds the AudioSpecificConfig
/// (object type, rate index, channel configuration) from its first header.
/// None when the bytes are not a well-formed ADTS stream.
std::optional<AacStream> parseAdts(std::span<const std::uint8_t> adts);

/// Encodes `seconds` of a `frequency` Hz sine as AAC-LC with the ffmpeg tool
/// into `folder` and returns it split. None (with the tool's output on stderr)
/// when encoding fails.
std::optional<AacStream> makeSineAac(const std::string &folder, int sampleRate, int channels, int frequency,
                                     double seconds);

} // namespace palimo::test
