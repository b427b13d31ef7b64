#pragma once

#include "runner/video/h264_nal_parser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace palimo::runner {

/// The stream description a decompression session is made from: one SPS and
/// one PPS, kept as an avcC record whose units carry 4-byte length fields.
class H264FormatDescription {
public:
    /// Checks the parameter sets. Returns 0 and sets `out`, or a negative
    /// FFmpeg status (AVERROR_INVALIDDATA for sets the decoder cannot use).
    static int create(const NalUnit &sps, const NalUnit &pps, std::shared_ptr<const H264FormatDescription> &out);

    /// The avcC record (decoder extradata), NAL unit length size 4.
    const std::vector<std::uint8_t> &avcc() const { return _avcc; }
    int nalUnitLengthSize() const { return 4; }
    /// Coded size in luma samples (whole macroblocks, before cropping).
    int codedWidth() const { return _codedWidth; }
    int codedHeight() const { return _codedHeight; }

private:
    H264FormatDescription(std::vector<std::uint8_t> avcc, int width, int height)
        : _avcc(std::move(avcc)), _codedWidth(width), _codedHeight(height)
    {}

    std::vector<std::uint8_t> _avcc;
    int _codedWidth;
    int _codedHeight;
};

} // namespace palimo::runner
