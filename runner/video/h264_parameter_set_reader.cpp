#include "runner/video/h264_parameter_set_reader.h"

#include "runner/video/h264_nal_types.h"

#include <cstdint>
#include <vector>

namespace palimo::runner {

namespace {

// The unit's payload without its header byte and emulation-prevention bytes.
std::vector<std::uint8_t> rbspOf(const NalUnit &unit)
{
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(unit.size());
    int zeros = 0;
    for (std::size_t i = 1; i < unit.size(); ++i) {
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(unit[i]);
    }
    return rbsp;
}

class BitReader {
public:
    explicit BitReader(std::vector<std::uint8_t> bytes) : _bytes(std::move(bytes)) {}

    bool failed() const { return _failed; }
    /// Marks the unit as malformed: a field outside the range the syntax allows.
    void fail() { _failed = true; }
    std::uint32_t bits(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (_position >= _bytes.size() * 8) {
                _failed = true;
                return 0;
            }
            value = (value << 1) | ((_bytes[_position / 8] >> (7 - _position % 8)) & 1);
            ++_position;
        }
        return value;
    }
    bool flag() { return bits(1) != 0; }
    /// Exp-Golomb unsigned; fails beyond 32 bits.
    std::uint32_t ue()
    {
        int leadingZeros = 0;
        while (!_failed && bits(1) == 0) {
            if (++leadingZeros > 31) {
                _failed = true;
                return 0;
            }
        }
        if (_failed)
            return 0;
        return static_cast<std::uint32_t>((1ull << leadingZeros) - 1 + bits(leadingZeros));
    }
    std::int32_t se()
    {
        const std::uint32_t code = ue();
        return code & 1 ? static_cast<std::int32_t>((code + 1) / 2) : -static_cast<std::int32_t>(code / 2);
    }

private:
    std::vector<std::uint8_t> _bytes;
    std::size_t _position = 0;
    bool _failed = false;
};

bool hasChromaInfo(std::uint32_t profile)
{
    switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

void skipScalingList(BitReader &reader, int size)
{
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !reader.failed(); ++j) {
        if (next != 0) {
            // delta_scale is -128 ... 127; anything else is a broken unit
            // (and would overflow the sum below).
            const std::int32_t delta = reader.se();
            if (delta < -128 || delta > 127) {
                reader.fail();
                return;
            }
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

} // namespace

std::optional<H264SequenceInfo> readSequenceParameterSet(const NalUnit &sps)
{
    if (H264NalParser::unitType(sps) != kNalSequenceParameterSet)
        return std::nullopt;
    BitReader reader(rbspOf(sps));
    const std::uint32_t profile = reader.bits(8);
    reader.bits(16); // constraint flags, reserved bits, level
    H264SequenceInfo info;
    const std::uint32_t id = reader.ue();
    if (id > 31)
        return std::nullopt;
    info.id = static_cast<int>(id);

    std::uint32_t chromaFormat = 1;
    if (hasChromaInfo(profile)) {
        chromaFormat = reader.ue();
        if (chromaFormat > 3)
            return std::nullopt;
        if (chromaFormat == 3)
            reader.flag();                      // separate_colour_plane_flag
        if (reader.ue() > 6 || reader.ue() > 6) // bit depths beyond 14 bits
            return std::nullopt;
        reader.flag(); // qpprime_y_zero_transform_bypass_flag
        if (reader.flag()) {
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i)
                if (reader.flag())
                    skipScalingList(reader, i < 6 ? 16 : 64);
        }
    }
    if (reader.ue() > 12) // log2_max_frame_num_minus4
        return std::nullopt;
    const std::uint32_t pocType = reader.ue();
    if (pocType == 0) {
        if (reader.ue() > 12)
            return std::nullopt;
    } else if (pocType == 1) {
        reader.flag();
        reader.se();
        reader.se();
        const std::uint32_t cycle = reader.ue();
        if (cycle > 255)
            return std::nullopt;
        for (std::uint32_t i = 0; i < cycle && !reader.failed(); ++i)
            reader.se();
    } else if (pocType != 2) {
        return std::nullopt;
    }
    if (reader.ue() > 16) // max_num_ref_frames
        return std::nullopt;
    reader.flag(); // gaps_in_frame_num_value_allowed_flag
    const std::uint32_t widthInMbs = reader.ue() + 1;
    const std::uint32_t heightInMapUnits = reader.ue() + 1;
    const bool frameMbsOnly = reader.flag();
    if (reader.failed() || widthInMbs > 1024 || heightInMapUnits > 1024)
        return std::nullopt;
    info.width = static_cast<int>(widthInMbs * 16);
    info.height = static_cast<int>(heightInMapUnits * 16 * (frameMbsOnly ? 1 : 2));
    return info;
}

std::optional<int> readPictureParameterSetSpsId(const NalUnit &pps)
{
    if (H264NalParser::unitType(pps) != kNalPictureParameterSet)
        return std::nullopt;
    BitReader reader(rbspOf(pps));
    const std::uint32_t ppsId = reader.ue();
    const std::uint32_t spsId = reader.ue();
    if (reader.failed() || ppsId > 255 || spsId > 31)
        return std::nullopt;
    return static_cast<int>(spsId);
}

} // namespace palimo::runner
