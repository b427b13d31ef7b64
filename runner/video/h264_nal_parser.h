#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace palimo::runner {

/// One NAL unit exactly as the stream carries it: header byte, then payload,
/// emulation-prevention bytes included.
using NalUnit = std::vector<std::uint8_t>;

/// Annex B splitting and 4-byte length framing of H.264 access units.
/// Stateless and pure; safe on any thread.
class H264NalParser {
public:
    H264NalParser() = delete;

    /// The units of one Annex B buffer in stream order, each a copy; never an
    /// empty unit. Empty when the buffer holds no start code.
    static std::vector<NalUnit> splitAnnexB(std::span<const std::uint8_t> data);
    /// Every unit, in order, as a 32-bit big-endian length followed by its bytes.
    static std::vector<std::uint8_t> avccAccessUnit(const std::vector<NalUnit> &units);
    /// nal_unit_type: the low five bits of the first byte.
    static int unitType(std::span<const std::uint8_t> unit) { return unit.empty() ? 0 : unit[0] & 0x1F; }

private:
    static std::optional<std::size_t> findStartCode(std::span<const std::uint8_t> bytes, std::ptrdiff_t from);
};

} // namespace palimo::runner
