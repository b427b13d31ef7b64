#include "runner/video/avc_decoder_configuration.h"

#include <QtEndian>

namespace palimo::runner {

namespace {

constexpr std::size_t kMaxParameterSetSize = 0xFFFF;

void appendParameterSet(std::vector<std::uint8_t> &out, const NalUnit &set)
{
    const std::size_t at = out.size();
    out.resize(at + 2);
    qToBigEndian(static_cast<quint16>(set.size()), out.data() + at);
    out.insert(out.end(), set.begin(), set.end());
}

} // namespace

std::optional<std::vector<std::uint8_t>> avcDecoderConfiguration(const NalUnit &sps, const NalUnit &pps)
{
    // The SPS's header byte is followed by profile, constraints and level.
    if (sps.size() < 4 || pps.empty() || sps.size() > kMaxParameterSetSize || pps.size() > kMaxParameterSetSize)
        return std::nullopt;
    std::vector<std::uint8_t> record;
    record.reserve(11 + sps.size() + pps.size());
    record.push_back(1);        // configurationVersion
    record.push_back(sps[1]);   // AVCProfileIndication
    record.push_back(sps[2]);   // profile_compatibility
    record.push_back(sps[3]);   // AVCLevelIndication
    record.push_back(0xFC | 3); // lengthSizeMinusOne = 3: 4-byte NAL lengths
    record.push_back(0xE0 | 1); // one SPS
    appendParameterSet(record, sps);
    record.push_back(1); // one PPS
    appendParameterSet(record, pps);
    return record;
}

} // namespace palimo::runner
