#pragma once

namespace palimo::runner {

// The H.264 NAL unit types the receiver looks at (the low five bits of a NAL
// unit's first byte).
inline constexpr int kNalNonIdrSlice = 1;
inline constexpr int kNalIdrSlice = 5;
inline constexpr int kNalSequenceParameterSet = 7;
inline constexpr int kNalPictureParameterSet = 8;
inline constexpr int kNalAccessUnitDelimiter = 9;

/// Types 1 to 5 carry a slice of a coded picture: whole or in data
/// partitions, IDR or not.
inline constexpr bool isPictureSlice(int type)
{
    return type >= kNalNonIdrSlice && type <= kNalIdrSlice;
}

} // namespace palimo::runner
