#pragma once

#include "runner/video/h264_nal_parser.h"

#include <optional>
#include <span>

namespace palimo::runner {

struct H264PictureSize {
    int width = 0;
    int height = 0;
};

/// The displayed picture size (after the SPS's cropping) of a key-frame access
/// unit decoded with `sps` and `pps`; nullopt when the units say none.
/// Any thread.
std::optional<H264PictureSize> h264PictureSize(const NalUnit &sps, const NalUnit &pps,
                                               std::span<const std::uint8_t> annexBAccessUnit);

} // namespace palimo::runner
