#pragma once

#include "runner/video/h264_nal_parser.h"

#include <optional>

namespace palimo::runner {

/// What a sequence parameter set says about the pictures.
struct H264SequenceInfo {
    int id = 0;
    int width = 0;  ///< luma samples, before cropping
    int height = 0; ///< luma samples, before cropping
};

/// Reads the parts of the parameter sets a decoder needs before the first
/// picture and checks that they are well-formed. Nullopt for a unit that is
/// truncated, out of range, or not of the expected type.
std::optional<H264SequenceInfo> readSequenceParameterSet(const NalUnit &sps);
/// The id of the SPS the PPS refers to.
std::optional<int> readPictureParameterSetSpsId(const NalUnit &pps);

} // namespace palimo::runner
