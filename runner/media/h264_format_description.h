#pragma once

#include "h264_nal_parser.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace palimo::runner {

/// The stream description a decompression session is made from: one SPS and
/// one PPS, kept as an avcC record whose units carry 4-byte length fields.
class H264FormatDescription {
public:
    /// Checks the parameter sets by letting the H.264 decoder parse them.
    /// Returns 0 and sets `out`, or a negative FFmpeg status.
    static int create(const NalUnit &sps, const NalUnit &pps, std::shared_ptr<const H264FormatDescription> &out);

    /// The avcC record (decoder extradata), NAL unit length size 4.
    const std::vector<std::uint8_t> &avcc() const { return _avcc; }
    int nalUnitLengthSize() const { return 4; }

private:
    explicit H264FormatDescription(std::vector<std::uint8_t> avcc) : _avcc(std::move(avcc)) {}

    std::vector<std::uint8_t> _avcc;
};

} // namespace palimo::runner
