#pragma once

namespace palimo::runner {

// The H.264 NAL unit types the receiver looks at (the low five bits of a NAL
// unit's first byte).
inline constexpr int kNalIdrSlice = 5;
inline constexpr int kNalSequenceParameterSet = 7;
inline constexpr int kNalPictureParameterSet = 8;
inline constexpr int kNalAccessUnitDelimiter = 9;

} // namespace palimo::runner
