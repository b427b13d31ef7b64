#pragma once

#include "runner/video/h264_nal_parser.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace palimo::runner {

/// The avcC record (ISO/IEC 14496-15) for one SPS and one PPS, with 4-byte
/// NAL unit lengths: the decoder's extradata and the MP4 track's sample
/// description. Nullopt when the SPS is too short to hold its profile and
/// level, the PPS is empty, or either does not fit the record's 16-bit
/// length.
std::optional<std::vector<std::uint8_t>> avcDecoderConfiguration(const NalUnit &sps, const NalUnit &pps);

} // namespace palimo::runner
