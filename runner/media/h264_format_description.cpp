#include "h264_format_description.h"

#include "av_handles.h"

#include <cstring>

namespace palimo::runner {

namespace {

void appendLength16(std::vector<std::uint8_t> &out, std::size_t length)
{
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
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
    avcc.push_back(1);      // configurationVersion
    avcc.push_back(sps[1]); // AVCProfileIndication
    avcc.push_back(sps[2]); // profile_compatibility
    avcc.push_back(sps[3]); // AVCLevelIndication
    avcc.push_back(0xFC | 3); // lengthSizeMinusOne = 3: 4-byte NAL lengths
    avcc.push_back(0xE0 | 1); // one SPS
    appendLength16(avcc, sps.size());
    avcc.insert(avcc.end(), sps.begin(), sps.end());
    avcc.push_back(1); // one PPS
    appendLength16(avcc, pps.size());
    avcc.insert(avcc.end(), pps.begin(), pps.end());

    // Let the decoder parse the record; it refuses parameter sets it cannot use.
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    AvCodecContextPtr probe(avcodec_alloc_context3(codec));
    if (!probe)
        return AVERROR(ENOMEM);
    probe->extradata = static_cast<std::uint8_t *>(av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!probe->extradata)
        return AVERROR(ENOMEM);
    std::memcpy(probe->extradata, avcc.data(), avcc.size());
    probe->extradata_size = static_cast<int>(avcc.size());
    probe->err_recognition = AV_EF_EXPLODE;
    probe->thread_count = 1;
    if (const int status = avcodec_open2(probe.get(), codec, nullptr); status < 0)
        return status;

    out.reset(new H264FormatDescription(std::move(avcc)));
    return 0;
}

} // namespace palimo::runner
