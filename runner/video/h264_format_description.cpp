#include "runner/video/h264_format_description.h"

#include "runner/media/av_handles.h"
#include "runner/video/h264_parameter_set_reader.h"

#include <QtEndian>

namespace palimo::runner {

namespace {

void appendLength16(std::vector<std::uint8_t> &out, std::size_t length)
{
    const std::size_t at = out.size();
    out.resize(at + 2);
    qToBigEndian(static_cast<quint16>(length), out.data() + at);
}

} // namespace

int H264FormatDescription::create(const NalUnit &sps, const NalUnit &pps,
                                  std::shared_ptr<const H264FormatDescription> &out)
{
    // An SPS needs its header plus profile, constraints and level; avcC
    // stores each set with a 16-bit length.
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF ||
        H264NalParser::unitType(sps) != 7 || H264NalParser::unitType(pps) != 8)
        return AVERROR_INVALIDDATA;

    std::vector<std::uint8_t> avcc;
    avcc.reserve(11 + sps.size() + pps.size());
    avcc.push_back(1);        // configurationVersion
    avcc.push_back(sps[1]);   // AVCProfileIndication
    avcc.push_back(sps[2]);   // profile_compatibility
    avcc.push_back(sps[3]);   // AVCLevelIndication
    avcc.push_back(0xFC | 3); // lengthSizeMinusOne = 3: 4-byte NAL lengths
    avcc.push_back(0xE0 | 1); // one SPS
    appendLength16(avcc, sps.size());
    avcc.insert(avcc.end(), sps.begin(), sps.end());
    avcc.push_back(1); // one PPS
    appendLength16(avcc, pps.size());
    avcc.insert(avcc.end(), pps.begin(), pps.end());

    // Refuse parameter sets whose fields are truncated or out of range, or a
    // PPS for another SPS: libavcodec would only fail on them later.
    const auto sequence = readSequenceParameterSet(sps);
    const auto ppsSpsId = readPictureParameterSetSpsId(pps);
    if (!sequence || !ppsSpsId || *ppsSpsId != sequence->id)
        return AVERROR_INVALIDDATA;

    out.reset(new H264FormatDescription(std::move(avcc), sequence->width, sequence->height));
    return 0;
}

} // namespace palimo::runner
